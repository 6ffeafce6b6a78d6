#pragma once
// Moving the user logo between the logo window's picture and the register: the receipt
// parameters (table 5, record 1: print flag, width, height), the logo read behind
// "Прочитать из ЭККА" and the logo write behind "Записать в ЭККА". The window is reached
// through logo_view, so the command line runs the same loops on headless_logo_view.
//
//     headless_logo_view window;            // Edit5 "384", Edit6 "96", CheckBox2 ticked
//     transfer_context transfer{state.transfer, *state.socket, ui, grid, display};
//     logo_context ctx = make_logo_context(state, transfer, window, show_error_dialog);
//     read_logo(ctx);                         // window.picture() now holds the dots
#include "logo/logo_codec.h"
#include "logo/logo_view.h"
#include "transfer/transfer_control.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kaltrix {

class t;

// The messages of the logo operations, UTF-8 (shown through cp()).
namespace logo_text {
inline constexpr const char* read_too_large =
    "Значение ШиринаХ или ВысотаY больше допустимых значений в таблице Параметры чека!";
inline constexpr const char* receipt_unreadable = "Ошибка чтения вспомогательной таблицы!";
inline constexpr const char* not_programmed = "Логотип не запрограммирован!";
inline constexpr const char* record_not_read = "Ошибка чтения логотипа! Чтение остановлено.";
inline constexpr const char* read_done = "Успешно!";
inline constexpr const char* write_too_large =
    "Операция не выполнена! Превышены максимальные размеры рисунка!";
inline constexpr const char* record_not_written = "Ошибка записи логотипа!";
// The connection was lost during the write: the register holds the records written before,
// part of a logo; count_message adds "<written> из <records>.".
inline constexpr const char* records_written = "Записано записей логотипа: ";
// The one message of a stopped logo read and write, saying how far it got; count_message adds
// "<records> из <total>." (a read stopped before the register's logo size was known: "0.").
inline constexpr const char* stopped_read = "Операция прервана. Прочитано записей логотипа: ";
inline constexpr const char* stopped_write = "Операция прервана. Записано записей логотипа: ";
inline constexpr const char* stopped_caption = "Kaltrix";
inline constexpr const char* load_bad_size = "Операция не выполнена! Превышены размеры рисунка!";
inline constexpr const char* load_failed =
    "Операция не выполнена! Проверте размеры рисунка, правильность файла рисунка!";
// A logo size in the receipt parameters that no logo table can hold (negative, or more dots
// than its 192 records take): refused before anything is allocated or requested.
inline constexpr const char* register_size_invalid =
    "Недопустимый размер логотипа в таблице Параметры чека!";
// Saving the picture failed (folder missing, disk full, no permission); followed by the name.
inline constexpr const char* cannot_open_file = "Невозможно открыть файл ";
// A loaded picture larger than the logo, without "Вписать": picture_larger_before + W + times
// + H + picture_larger_middle + the part's width + times + its height + ".". The sign "×" has
// no code page 1251 byte, in which every message travels, so a Latin "x" stands for it.
inline constexpr const char* picture_larger_before = "Рисунок ";
inline constexpr const char* picture_larger_middle =
    " больше логотипа: будет записана его левая верхняя часть ";
inline constexpr const char* times = " x ";
// The open dialog's first pair, before the logo table's own filter.
inline constexpr const char* images_filter =
    "Изображения (*.bmp *.png *.jpg *.jpeg *.gif)|*.bmp;*.png;*.jpg;*.jpeg;*.gif";
} // namespace logo_text

// "Рисунок 800 x 200 больше логотипа: будет записана его левая верхняя часть 384 x 96." (code
// page 1251) for a picture of width x height, which is larger than the logo.
std::string picture_larger_message(int width, int height);

// The most records a logo takes: 384 x 96 dots, 192 to a record.
inline constexpr int logo_max_records = logo_max_width * logo_max_height / logo_dots_per_record;

// What a logo operation works with. The transfer context brings the socket, the platform,
// the shared transfer state, the grid window and the connection display that a lost
// connection reaches, and current_table, whose batch_read decides how records are asked for
// (the logo table while the logo window is open).
struct logo_context {
    transfer_context& transfer;
    logo_view& window;
    // The main window's logo fields.
    std::int32_t& logo_width;
    std::int32_t& logo_height;
    std::string& receipt_tail;
    // The catalogue's logo table (register table 136): has_data, and batch_read when the
    // transfer context names no current table. May be nullptr.
    t* logo_table = nullptr;
    // The transfer error dialog, shown modally after ten failed writes of the receipt
    // parameters: returns once it is closed, its button having set skip_requested,
    // repeat_requested or stop_requested in the transfer buffer (none when it was closed by
    // its title bar). Empty: as if it were closed without a choice.
    std::function<void()> show_error_dialog;
};

// The batch flag the logo operations pass to read_record.
std::uint8_t logo_batch_flag(const logo_context& ctx);

enum class receipt_read { read, stopped, failed };

// Reads table 5, record 1 into logo_width, logo_height and receipt_tail. failed, after
// showing "Ошибка чтения вспомогательной таблицы!", when no record came or it holds fewer
// than five ";"; stopped, without a message, when "Стоп" was seen while the answer was
// awaited; the fields then stay as they were. A print flag, width or height that is no
// number throws conversion_error (the fields stay as they were).
receipt_read ReadReceiptParameters(logo_context& ctx);

// Writes table 5, record 1 as "<CheckBox2 1 or 0>;<logo_width>;<logo_height>;<receipt_tail>"
// under the ten-attempts protocol: success, skipped ("Пропустить") or ended ("Завершить
// операцию", stop_requested left set; or the dialog closed without a choice). A stop while an
// answer is awaited, or a lost connection (reported once, the link shown down), ends the
// attempts at once without the dialog. Whichever way it returns, "Закрыть" is enabled. lost,
// when given, is set once the connection was lost meanwhile.
attempts_result WriteReceiptParameters(logo_context& ctx, bool* lost = nullptr);

// How a logo read or write ended.
enum class logo_end {
    completed, // every record of the logo transferred
    stopped, // "Стоп" (or "Завершить операцию") ended it before its last record
    not_programmed, // read: the register's logo has width or height 0
    failed,         // refused or failed; the reason has been shown
};

// "Прочитать из ЭККА": the logo of the size the receipt parameters give, from table 136 into
// the picture. Buttons disabled and "Стоп" enabled while it runs; every end restores them and
// clears stop_requested. "Успешно!" only when every record came; "Стоп" (between records or
// while an answer was awaited) ends it with one message naming the logo records read. Afterwards
// "Сохранить" and "Записать в ЭККА" are enabled and the logo table has data, unless the size
// fields, the receipt parameters or the register's logo size refused the read.
logo_end read_logo(logo_context& ctx);

// "Записать в ЭККА": the picture's top-left Edit5 x Edit6 dots, the width raised to a
// multiple of 8, into the receipt parameters and table 136. No message on success; "Стоп"
// ends it with one message naming the logo records written, and so does a record the register
// did not answer ("Ошибка записи логотипа! Записано записей логотипа: N из M."); a lost
// connection is reported once and followed by how many logo records were written
// ("Записано записей логотипа: N из M."). Buttons as for the read.
logo_end write_logo(logo_context& ctx);

// The width x height logo the write sends, from the window's picture: a dot prints when it is
// darker than the middle grey (dot_prints); dots beyond the picture are white.
logo_dots picture_dots(const logo_view& window, int width, int height);

// "Открыть": whether the size fields let a picture be loaded.
enum class load_check {
    ok,
    bad_size,     // X or Y outside 1 ... 384, 1 ... 96: logo_text::load_bad_size
    not_a_number, // a field that is no number: logo_text::load_failed
};
load_check check_load_size(const std::string& width_text, const std::string& height_text);

// Edit5 (maximum 384) or Edit6 (maximum 96) after a picture of this size was loaded: the size,
// or the maximum when the size reaches it.
std::string loaded_size_text(int size, int maximum);

} // namespace kaltrix
