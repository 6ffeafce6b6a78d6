#pragma once
// The messages of the transfers: the table read and write, their shared transfer control
// and the one-record write the logo window uses. UTF-8, shown through cp().
namespace kaltrix::transfer_text {

// A failure while a frame was written or an answer awaited (handle_connection_loss).
inline constexpr const char* connection_lost = "Ошибка! Потеряно соединение TCP/IP!";
// "Стоп" ended a table read or write; shown with the caption below.
inline constexpr const char* stopped = "Операция прервана";
inline constexpr const char* stopped_caption = "Kaltrix";
// The one message of a stopped table read and write, saying how far it got; count_message adds
// "<read or confirmed> из <records>.".
inline constexpr const char* stopped_read = "Операция прервана. Прочитано записей: ";
inline constexpr const char* stopped_write = "Операция прервана. Подтверждено записей: ";

// read_record.
inline constexpr const char* table_unknown = "Table no exist!!";
inline constexpr const char* answer_length_mismatch =
    "Сбой при получении или обработке информации. Длина возвращаемых не соответствует!";
inline constexpr const char* no_answer =
    "Сбой при получении или обработке информации.Длина возвращаемых данных 0!";
// An answer that came whole but whose record could not be taken from it.
inline constexpr const char* answer_unusable = "Сбой при получении или обработке информации.";
// read_into_grid, after a read that failed.
inline constexpr const char* read_failed = "Ошибка данных!";
// A read that lost its connection: "Прочитано записей: N из M."
inline constexpr const char* records_read_before = "Прочитано записей: ";
inline constexpr const char* records_read_of = " из ";
// grid_to_model.
inline constexpr const char* copy_failed = "Какая-то ошибка";

// write_table: a table the register does not let be written, and a record that does not fit
// the transfer buffer, shown as record_unfit_before + its number + record_unfit_after.
inline constexpr const char* read_only = "Таблица только для чтения!!!";
inline constexpr const char* record_unfit_before = "Запись ";
inline constexpr const char* record_unfit_after =
    " не помещается в буфер передачи и не передана в ЭККА!";
// write_table: three records in a row went without an accepted answer, so the register has
// stopped answering and the write ends; count_message adds "<confirmed> из <records>.".
inline constexpr const char* register_silent = "ЭККА не отвечает! Подтверждено записей: ";
// write_table: records went out without an accepted answer; count_message adds
// "<unconfirmed> из <records>.".
inline constexpr const char* records_unconfirmed = "Не подтверждено записей: ";
// write_table: the connection was lost, after the register had confirmed some of the records
// or none; count_message adds "<confirmed> из <records>.".
inline constexpr const char* records_confirmed = "Подтверждено записей: ";

// write_table, before anything is sent: rows of the interval the grid holds no content for
// (neither read nor opened, pasted or typed since they were last cleared), as rows_unknown +
// their count + rows_unknown_after; a cell no register record carries, as cell_refused +
// the grid row + cell_refused_column + the column's title + cell_refused_after.
inline constexpr const char* rows_unknown = "Строки не прочитаны из ЭККА и не заполнены: ";
inline constexpr const char* rows_unknown_after =
    ". Прочитайте или откройте их; запись не выполнена.";
inline constexpr const char* cell_refused = "Строка ";
inline constexpr const char* cell_refused_column = ", столбец «";
inline constexpr const char* cell_refused_after =
    "»: недопустимый символ (\";\", перевод строки, 0x80); запись не выполнена.";
// The questions a write asks first: number columns holding what the register reads as no
// number (number_misfit + the cells, then number_misfit_after), and empty records
// (empty_records + their count + empty_records_after).
inline constexpr const char* number_misfit = "Не число в числовом столбце: ";
inline constexpr const char* number_misfit_after = ". Записать в ЭККА?";
inline constexpr const char* empty_records = "Записать в ЭККА ";
inline constexpr const char* empty_records_after = " пустых записей?";
// Writes that send only empty records, or more than this many, ask first.
inline constexpr int empty_records_asked_above = 100;

// A before-image that could not be made: before_image_failed + why (a file or folder name,
// or before_image_not_read) + before_image_failed_after. Nothing of the write is sent then.
inline constexpr const char* before_image_failed = "Копия записей перед записью не сохранена: ";
inline constexpr const char* before_image_failed_after = ". Запись не выполнена.";
inline constexpr const char* before_image_not_read = "записи не прочитаны из ЭККА";
// A verified write that read records back otherwise than it sent them; count_message adds
// "<differing> из <compared>.".
inline constexpr const char* verify_mismatch = "Не совпало после записи: ";

} // namespace kaltrix::transfer_text
