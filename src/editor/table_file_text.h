#pragma once
// The messages of the table files, "Сохранить" and "Открыть" of the grid window and the
// command line's write. UTF-8, shown through cp(). The interval checks bring their own
// (interval_check_message).
namespace kaltrix::table_file_text {

// A save of a table that holds no data.
inline constexpr const char* no_data = "Данные отсутствуют!!!";
// A file that could not be written or opened; followed by the name as chosen.
inline constexpr const char* cannot_open_file = "Невозможно открыть файл ";
// A file to open that holds a NUL or another byte no text file holds; followed by the name.
inline constexpr const char* not_table_text = "Файл не является текстовым файлом таблицы: ";
// A file to write from that holds no record at all; followed by the name.
inline constexpr const char* no_records = "В файле нет ни одной записи таблицы: ";
// A file to write from that holds fewer records than the interval's rows, shown as
// too_few_records_before + records held + too_few_records_middle + rows + too_few_records_after.
// The numbers stand after a colon so that no word has to agree with them.
inline constexpr const char* too_few_records_before = "Записей в файле: ";
inline constexpr const char* too_few_records_middle = ", а интервал кодирования требует: ";
inline constexpr const char* too_few_records_after = "!";

// CSV files of the command line; each follows the file's name (and a line number).
inline constexpr const char* csv_broken = ": не файл CSV (кавычка не закрыта или текст после "
                                          "закрывающей кавычки), строка ";
inline constexpr const char* csv_titles =
    ": первая строка файла CSV не совпадает с названиями колонок таблицы";
inline constexpr const char* csv_fields_line = ", строка ";
inline constexpr const char* csv_fields_count = ": полей ";
inline constexpr const char* csv_fields_columns = ", а колонок в таблице ";
inline constexpr const char* csv_cell_column = ", колонка ";
inline constexpr const char* csv_cell_refused =
    ": ячейка содержит \";\", перевод строки, управляющий символ или символ вне кодовой "
    "страницы 1251, которые в ЭККА не передаются";

} // namespace kaltrix::table_file_text
