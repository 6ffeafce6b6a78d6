#pragma once
// The messages of the table files, "Сохранить" and "Открыть" of the grid window. UTF-8,
// shown through cp(). The interval checks bring their own (interval_check_message).
namespace kaltrix::table_file_text {

// A save of a table that holds no data.
inline constexpr const char* no_data = "Данные отсутствуют!!!";
// A file that could not be written or opened; followed by the name as chosen.
inline constexpr const char* cannot_open_file = "Невозможно открыть файл ";

} // namespace kaltrix::table_file_text
