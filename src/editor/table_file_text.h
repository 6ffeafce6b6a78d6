#pragma once
// The messages of the table files, "Сохранить" and "Открыть" of the grid window. UTF-8,
// shown through cp(). The interval checks bring their own (interval_check_message).
namespace kaltrix::table_file_text {

// A save of a table that holds no data.
inline constexpr const char* no_data = "Данные отсутствуют!!!";
// A file that could not be written or opened; followed by the name as chosen.
inline constexpr const char* cannot_open_file = "Невозможно открыть файл ";
// A file to open that holds a NUL or another byte no text file holds; followed by the name.
inline constexpr const char* not_table_text = "Файл не является текстовым файлом таблицы: ";

} // namespace kaltrix::table_file_text
