#pragma once
// The messages of the table files, "Сохранить" and "Открыть" of the grid window and the
// command line's write. UTF-8, shown through cp(). The interval checks bring their own
// (interval_check_message).
namespace kaltrix::table_file_text {

// A save of a table that holds no data.
inline constexpr const char* no_data = "Данные отсутствуют!!!";
// A file that could not be written or opened; followed by the name as chosen.
inline constexpr const char* cannot_open_file = "Невозможно открыть файл ";
// A file larger than any file of its table could be: too_large_before + name +
// too_large_size + its bytes + too_large_limit + the limit + too_large_after.
inline constexpr const char* too_large_before = "Файл ";
inline constexpr const char* too_large_size = " больше любого файла этой таблицы: байт в нём ";
inline constexpr const char* too_large_limit = ", а файл таблицы не бывает больше ";
inline constexpr const char* too_large_after = "";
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
// A file to write from whose records in the interval are all empty; followed by the name.
inline constexpr const char* only_empty_records =
    "Все записи файла пустые (чтобы записать их, укажите --allow-empty): ";
// A file whose cells hold what no register record carries (a lone CR, 0x80, 0x98), shown as
// refused_cell_before + the record (from 1) + refused_cell_after + the name.
inline constexpr const char* refused_cell_before = "Запись ";
inline constexpr const char* refused_cell_after =
    " файла содержит символ, который в ЭККА не передаётся (CR, 0x80): ";

// The grid window's dialogs offer CSV files beside the table's own kind.
inline constexpr const char* csv_filter = "Файлы CSV (*.csv)|*.CSV";
// CSV files of the command line; each follows the file's name (and a line number).
inline constexpr const char* csv_broken = ": не файл CSV (кавычка не закрыта или текст после "
                                          "закрывающей кавычки), строка ";
inline constexpr const char* csv_titles =
    ": первая строка файла CSV не совпадает с названиями колонок таблицы";
// ... + csv_titles_separator + the separator + csv_titles_encoding + the encoding + ")", then
// csv_titles_first_differing + column number + « title » + csv_titles_in_file + « field »
// (or csv_titles_missing), or csv_titles_extra + the number of fields when all titles match
// and more follow.
inline constexpr const char* csv_titles_separator = " (разделитель ";
inline constexpr const char* csv_titles_encoding = ", кодировка ";
inline constexpr const char* csv_titles_first_differing =
    "; первое несовпадающее название: колонка ";
inline constexpr const char* csv_titles_in_file = ", в файле ";
inline constexpr const char* csv_titles_missing = "его нет";
inline constexpr const char* csv_titles_extra = "; полей в первой строке ";
inline constexpr const char* csv_tab = "табуляция";
inline constexpr const char* csv_cp1251 = "Windows-1251";
inline constexpr const char* csv_fields_line = ", строка ";
inline constexpr const char* csv_fields_count = ": полей ";
inline constexpr const char* csv_fields_columns = ", а колонок в таблице ";
inline constexpr const char* csv_cell_column = ", колонка ";
inline constexpr const char* csv_cell_refused =
    ": ячейка содержит \";\", перевод строки или управляющий символ, которые в ЭККА не "
    "передаются";

// A file whose text is UTF-8 but holds a character without a code page 1251 byte, or (after
// a byte order mark) a sequence that is no UTF-8: name + text_line + line + text_column +
// column + text_character + "U+XXXX" + text_not_cp1251, or + text_not_utf8.
inline constexpr const char* text_line = ": строка ";
inline constexpr const char* text_column = ", колонка ";
inline constexpr const char* text_character = ": символ ";
inline constexpr const char* text_not_cp1251 =
    " не входит в кодовую страницу 1251, в которой таблицы передаются в ЭККА";
inline constexpr const char* text_not_utf8 = ": байты не UTF-8, хотя файл начинается с метки UTF-8";

} // namespace kaltrix::table_file_text
