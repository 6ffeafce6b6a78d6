#pragma once
// The messages of the transfers: the table read and write, their shared transfer control
// and the one-record write the logo window uses. UTF-8, shown through cp().
namespace kaltrix::transfer_text {

// A failure while a frame was written or an answer awaited (handle_connection_loss).
inline constexpr const char* connection_lost = "Ошибка! Потеряно соединение TCP/IP!";
// "Стоп" ended a table read or write; shown with the caption below.
inline constexpr const char* stopped = "Операция прервана";
inline constexpr const char* stopped_caption = "Kaltrix";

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

} // namespace kaltrix::transfer_text
