#pragma once
// The fixed catalogue of every register table the client handles: three lists of the main
// window ("Основные" 19, "Дополнительные" 12, "Почтовые" 21), one table per item.
#include "tables/table.h"
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kaltrix {

enum class table_list { basic = 0, additional = 1, postal = 2 };
inline constexpr int table_list_count = 3;

// One entry as written in the source: UTF-8 literals, converted to code page 1251 when the
// catalogue is built.
struct catalogue_entry {
    table_list list;
    int item;
    std::string_view item_text;
    std::int32_t table_number;
    std::int32_t columns;
    std::int32_t records;
    std::array<std::uint8_t, 4> access; // first, write permitted, third, fourth
    std::uint8_t batch_read;
    std::vector<std::string_view> titles; // one per column
    std::vector<int> flagged;             // columns whose flag cell is "1"
    std::string_view file_filter;         // "" for a table without file texts
    std::string_view default_ext;
    std::string_view dialog_title;
};

// The 52 entries in list order, then item order.
const std::vector<catalogue_entry>& catalogue_entries();

// UTF-8 name of a list as the main window's pages show it: "Основные", "Дополнительные",
// "Почтовые".
std::string_view table_list_name(table_list list);
int table_list_size(table_list list); // 19, 12, 21

// Item texts of a list, code page 1251, in item order.
std::vector<std::string> item_texts(table_list list);

// The title of a table's save dialog, made from its dialog title (code page 1251), which
// names opening: "Открыть файл артикулов" gives "Сохранить файл артикулов", the logo's
// "Загрузка логотипа из BMP-файла" gives "Сохранение логотипа в файл"; any other title is
// kept.
std::string save_dialog_title(const std::string& open_title);

// The 52 tables, built once as the catalogue says; owned by value.
class catalogue {
public:
    catalogue(); // builds every table: constructor, titles, flags, file texts

    // nullptr when the item lies outside the list.
    t* find(table_list list, int item);
    const t* find(table_list list, int item) const;
    // The table of a register table number, or nullptr.
    t* find_number(std::int32_t table_number);
    const t* find_number(std::int32_t table_number) const;

    std::size_t size() const { return tables_.size(); }

private:
    std::vector<t> tables_; // in catalogue_entries() order
    std::array<int, table_list_count> list_offset_{};
};

} // namespace kaltrix
