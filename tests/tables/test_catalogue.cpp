// The built-in catalogue: its invariants over all 52 entries and a few exact entries.
#include "tables/catalogue.h"
#include "tables/read_profile.h"
#include "text/cp1251.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using kaltrix::catalogue;
using kaltrix::catalogue_entry;
using kaltrix::cp;
using kaltrix::t;
using kaltrix::table_list;

// The list-wide loops below run over this array, so a list added to the enum has to be added here
// by hand or those loops will not reach it.
constexpr table_list all_lists[] = {table_list::basic, table_list::additional, table_list::postal};

// One catalogue serves the tests that only read. It is built on the first call and handed out as
// const, so no test can leave rows behind that another would see.
const catalogue& built() {
    static const catalogue tables;
    return tables;
}

// A missing number becomes an exception that names it, which fails the calling test, where a null
// pointer would be dereferenced. The reference points into the shared catalogue and needs no
// release.
const t& table_number(std::int32_t number) {
    const t* table = built().find_number(number);
    if (table == nullptr) {
        throw std::runtime_error("no table " + std::to_string(number));
    }
    return *table;
}

bool is_latin(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The Cyrillic letters of code page 1251, Ukrainian ones included.
bool is_cyrillic(unsigned char c) {
    // These ten letters lie below 0xC0, scattered among the signs of the code page, so they have
    // to be listed one by one.
    switch (c) {
    case 0xA5:
    case 0xB4:
    case 0xA8:
    case 0xB8:
    case 0xAA:
    case 0xBA:
    case 0xAF:
    case 0xBF:
    case 0xB2:
    case 0xB3:
        return true;
    default:
        // From 0xC0 to 0xFF the code page holds the main alphabet without gaps, 64 letters, so the
        // lower bound is enough for an unsigned char.
        return c >= 0xC0;
    }
}

// A word that mixes Latin and Cyrillic letters is almost always a look-alike letter typed
// in the wrong alphabet.
bool has_mixed_word(const std::string& text) {
    // Both flags describe the current word only. A Latin "c" followed by Cyrillic letters sets
    // both, and the word is reported when it ends.
    bool latin = false;
    bool cyrillic = false;
    // The loop runs one step past the text and reads a blank there, so a mixed word at the very
    // end is closed and checked like the others. An empty text takes only that step and gives
    // false.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // Without the cast a signed char would make bytes from 0x80 up negative, and no Cyrillic
        // letter would be recognised.
        const auto c = static_cast<unsigned char>(i < text.size() ? text[i] : ' ');
        if (is_latin(c)) {
            latin = true;
        } else if (is_cyrillic(c)) {
            cyrillic = true;
        } else {
            // Any byte that is not a letter ends the word, hyphens and digits included. That is
            // why "Z-отчетом" in a title of table 97 passes: the hyphen separates the Latin letter
            // from the Cyrillic ones.
            if (latin && cyrillic) {
                return true;
            }
            latin = cyrillic = false;
        }
    }
    return false;
}

TEST(Catalogue, ListsOf19And12And21) {
    // Descriptors and built tables are counted separately, 19 + 12 + 21 = 52 for both, so an entry
    // lost while building would show.
    EXPECT_EQ(kaltrix::catalogue_entries().size(), 52u);
    EXPECT_EQ(built().size(), 52u);
    EXPECT_EQ(kaltrix::table_list_size(table_list::basic), 19);
    EXPECT_EQ(kaltrix::table_list_size(table_list::additional), 12);
    EXPECT_EQ(kaltrix::table_list_size(table_list::postal), 21);
    for (table_list list : all_lists) {
        EXPECT_EQ(kaltrix::item_texts(list).size(),
                  static_cast<std::size_t>(kaltrix::table_list_size(list)));
    }
    // The list names equal the plain literals, without cp, while column titles and item texts are
    // held in code page 1251.
    EXPECT_EQ(kaltrix::table_list_name(table_list::basic), "Основные");
    EXPECT_EQ(kaltrix::table_list_name(table_list::additional), "Дополнительные");
    EXPECT_EQ(kaltrix::table_list_name(table_list::postal), "Почтовые");
}

TEST(Catalogue, EveryEntryIsBuiltAsDescribed) {
    std::set<std::int32_t> numbers;
    int index_in_list = 0;
    table_list previous = table_list::basic;
    for (const catalogue_entry& e : kaltrix::catalogue_entries()) {
        SCOPED_TRACE("table " + std::to_string(e.table_number));
        // The expected item restarts at 0 when the list changes and otherwise keeps the value left
        // by the increment below. After the last basic entry it stands at 19; the first additional
        // entry sets it back to 0. Lists that were interleaved would fail here.
        index_in_list = e.list == previous ? index_in_list : 0;
        previous = e.list;
        EXPECT_EQ(e.item, index_in_list++) << "entries run in list order, then item order";
        EXPECT_TRUE(numbers.insert(e.table_number).second) << "table numbers are unique";
        EXPECT_EQ(e.titles.size(), static_cast<std::size_t>(e.columns));
        EXPECT_GT(e.records, 0);
        // Flagged columns are indexes from 0, so a value equal to the column count is already
        // outside.
        for (int column : e.flagged) {
            EXPECT_TRUE(column >= 0 && column < e.columns) << column;
        }
        // A catalogue table without a read profile would be refused by the register link. The
        // reverse is allowed: number 85 has a profile but no table in the catalogue.
        EXPECT_TRUE(kaltrix::find_read_profile(e.table_number).has_value());

        const t* table = built().find(e.list, e.item);
        // This one has to be fatal, because the checks that follow dereference the pointer. A
        // failure ends the whole test, not just this entry.
        ASSERT_NE(table, nullptr);
        // Pointers are compared, not contents: lookup by list position and lookup by number must
        // lead to the same object.
        EXPECT_EQ(table, built().find_number(e.table_number));
        EXPECT_EQ(table->get_table_number(), e.table_number);
        EXPECT_EQ(table->get_column_count(), e.columns);
        EXPECT_EQ(table->get_record_count(), e.records);
        EXPECT_EQ(table->get_batch_read(), e.batch_read);
        EXPECT_EQ(table->get_first_flag(), 1);
        EXPECT_FALSE(table->get_has_data());
        EXPECT_TRUE(table->rows().empty());
        EXPECT_EQ(table->get_first_record(), 1);

        // The default extension decides whether a table has files. Filter, dialog title and the
        // third and fourth flags must agree with it, so a table has the whole set or none of it.
        const bool has_files = !table->get_default_ext().empty();
        EXPECT_EQ(!table->get_file_filter().empty(), has_files);
        EXPECT_EQ(!table->get_dialog_title().empty(), has_files);
        EXPECT_EQ(table->get_third_flag(), has_files ? 1 : 0);
        EXPECT_EQ(table->get_fourth_flag(), has_files ? 1 : 0);
        if (has_files) {
            EXPECT_EQ(table->get_default_ext().front(), '.');
        }

        // The set turns the flagged list into a yes or no per column. An unflagged column reads as
        // an empty string, not as "0".
        std::set<int> flagged(e.flagged.begin(), e.flagged.end());
        for (std::int32_t k = 0; k < e.columns; ++k) {
            const std::string title = table->get_title(k);
            EXPECT_EQ(title, cp(e.titles[static_cast<std::size_t>(k)])) << k;
            EXPECT_FALSE(title.empty()) << k;
            EXPECT_NE(title.front(), ' ') << k;
            EXPECT_NE(title.back(), ' ') << k;
            // A question mark counts as the trace of a character that could not be converted, so a
            // title cannot contain a genuine one without failing here.
            EXPECT_EQ(title.find('?'), std::string::npos) << "not in code page 1251: " << k;
            EXPECT_FALSE(has_mixed_word(title)) << e.titles[static_cast<std::size_t>(k)];
            EXPECT_EQ(table->get_flag(k), flagged.count(k) ? "1" : "") << k;
        }
        EXPECT_EQ(table->get_title(e.columns), "") << "no title past the last column";
    }
    // Item texts come from a separate call and get the same spelling checks. They are converted
    // back to UTF-8 only to make the failure message readable.
    for (table_list list : all_lists) {
        for (const std::string& text : kaltrix::item_texts(list)) {
            EXPECT_FALSE(has_mixed_word(text)) << kaltrix::cp1251_to_utf8(text);
            EXPECT_EQ(text.find('?'), std::string::npos) << kaltrix::cp1251_to_utf8(text);
        }
    }
}

// The sizes 19, 12 and 21 are the first indexes past each list, since items count from 0. Postal
// item 20 must still be found, which catches a bound set one too low.
TEST(Catalogue, ItemsOutsideTheListsAndUnknownNumbersAreNotFound) {
    EXPECT_EQ(built().find(table_list::basic, -1), nullptr);
    EXPECT_EQ(built().find(table_list::basic, 19), nullptr);
    EXPECT_EQ(built().find(table_list::additional, 12), nullptr);
    EXPECT_EQ(built().find(table_list::postal, 21), nullptr);
    EXPECT_NE(built().find(table_list::postal, 20), nullptr);
    for (std::int32_t number : {1, 8, 19, 85, 109, -1}) {
        EXPECT_EQ(built().find_number(number), nullptr) << number;
    }
}

TEST(Catalogue, GoodsTable) {
    const t& goods = *built().find(table_list::basic, 0);
    // Zero is the number of a real table, so it cannot serve as a mark for "no table"; lookups
    // report that with a null pointer.
    EXPECT_EQ(goods.get_table_number(), 0);
    EXPECT_EQ(goods.get_column_count(), 10);
    EXPECT_EQ(goods.get_record_count(), 14000);
    EXPECT_EQ(goods.get_write_permitted(), 1);
    EXPECT_EQ(goods.get_title(1), cp("Название"));
    EXPECT_EQ(goods.get_title(9), cp("Штрих-код"));
    for (std::int32_t k = 0; k < 10; ++k) {
        EXPECT_EQ(goods.get_flag(k), k == 1 ? "1" : "") << k;
    }
    // The filter alternates descriptions and patterns, separated by bars, and is compared letter
    // by letter, including the case of the patterns.
    EXPECT_EQ(goods.get_file_filter(), cp("Файлы артикулов(*.art)|*.ART|Все файлы (*.*)|*.*"));
    EXPECT_EQ(goods.get_default_ext(), ".ART");
    EXPECT_EQ(goods.get_dialog_title(), cp("Открыть файл артикулов"));
    // The extensions of tables 2 and 5 differ only in the last letter and must not be merged.
    EXPECT_EQ(table_number(2).get_default_ext(), ".PAK");
    EXPECT_EQ(table_number(5).get_default_ext(), ".PAC");
    EXPECT_EQ(table_number(136).get_file_filter(), "BMP files (*.BMP)|*.BMP|All files (*.*)|*.*");
}

TEST(Catalogue, ExactLettersAndBlanks) {
    // Latin X, Y and Z where the register's documents use them.
    EXPECT_EQ(table_number(5).get_title(1), cp("Количество точек в логотипе по ") + "X");
    // The Latin letter is joined on outside cp, which keeps it visibly apart from the Cyrillic
    // text, where a look-alike would go unnoticed.
    EXPECT_EQ(table_number(5).get_title(2), cp("Количество точек в логотипе по ") + "Y");
    EXPECT_EQ(table_number(97).get_title(4),
              cp("Печать почтовых отчетов перед ") + "Z" + cp("-отчетом"));
    // Cyrillic Х (0xD5) in the bracket.
    EXPECT_EQ(table_number(14).get_title(6), cp("Запрос по [") + "\xD5]");
    // Doubled blanks.
    EXPECT_EQ(table_number(14).get_title(2), cp("Внутренних  товаров"));
    // The comparison is exact, so tidying the blanks in the catalogue breaks these checks.
    EXPECT_EQ(table_number(14).get_title(5), cp("Запрос  разрешения аннулирования всего чека"));
    EXPECT_EQ(table_number(76).get_title(0), cp("Оборот по продажам  по наличным"));
    EXPECT_EQ(table_number(77).get_title(11), cp("Оборот по возвратам  по наличным"));
    EXPECT_EQ(table_number(83).get_title(14),
              cp("Оборот по  выполненым оплатам марками  клиента всего"));
    EXPECT_EQ(table_number(83).get_title(19),
              cp("Оборот по  выполненым оплатам марками почтового отделения всего"));
    // Мешок "М" and Мешок "М" Авиа, in code page 1251 bytes.
    EXPECT_EQ(table_number(93).get_title(13), "\xCC\xE5\xF8\xEE\xEA \"\xCC\"");
    // The expected bytes are written out instead of passing through cp, so a conversion error
    // cannot hide by appearing on both sides.
    EXPECT_EQ(table_number(93).get_title(14), "\xCC\xE5\xF8\xEE\xEA \"\xCC\" \xC0\xE2\xE8\xE0");
    EXPECT_EQ(table_number(93).get_title(12), cp("Прямой контейнер"));
    EXPECT_EQ(table_number(93).get_title(15), cp("Комиссия перевод"));
}

TEST(Catalogue, ItemTexts) {
    const std::vector<std::string> basic = kaltrix::item_texts(table_list::basic);
    EXPECT_EQ(basic[0], cp("Таблица  товаров"));
    // The dash is given as byte 0x96, the en dash of code page 1251, to tell it from an ordinary
    // hyphen.
    EXPECT_EQ(basic[10], cp("Таблица форматов весовых штрих ") + "\x96" + cp(" кодов"));
    EXPECT_EQ(basic[18], cp("Таблица  предельных значений наличного количества"));
    const std::vector<std::string> additional = kaltrix::item_texts(table_list::additional);
    // Plain ASCII has the same bytes in both encodings and needs no cp.
    EXPECT_EQ(additional[4], "ID_DEV");
    EXPECT_EQ(additional[5], cp("Обороты  по артикулам"));
    EXPECT_EQ(additional[8], cp("Программирование логотипа пользователя"));
    EXPECT_EQ(additional[11], cp("Оборот по оплатам  всего"));
    const std::vector<std::string> postal = kaltrix::item_texts(table_list::postal);
    EXPECT_EQ(postal[0], cp("Таблица почтовых параметров"));
    EXPECT_EQ(postal[6], cp("Таблица программирования кодов сообщений"));
    EXPECT_EQ(postal[20], cp("Стандарт/Экспресс"));
}

TEST(Catalogue, AccessAndBatchByList) {
    for (int item = 0; item < 19; ++item) {
        EXPECT_EQ(built().find(table_list::basic, item)->get_write_permitted(), 1) << item;
    }
    for (int item = 0; item < 12; ++item) {
        const t& table = *built().find(table_list::additional, item);
        // Item 8, the user logo, is the one additional table that may be written, and also the one
        // read in batches.
        EXPECT_EQ(table.get_write_permitted(), item == 8 ? 1 : 0) << item;
        EXPECT_EQ(table.get_batch_read(), item == 8 ? 1 : 0) << item;
    }
    for (int item = 0; item < 21; ++item) {
        const t& table = *built().find(table_list::postal, item);
        EXPECT_EQ(table.get_write_permitted(), 1) << item;
        // Postal item 15 is the sole exception to batch reading. Items 0 to 11 have files, and
        // items 12 to 20 have none.
        EXPECT_EQ(table.get_batch_read(), item == 15 ? 0 : 1) << item;
        EXPECT_EQ(table.get_default_ext().empty(), item >= 12) << item;
    }
    EXPECT_EQ(built().find(table_list::postal, 20)->get_table_number(), 95);
    EXPECT_EQ(built().find(table_list::postal, 20)->get_record_count(), 6);
    EXPECT_EQ(table_number(98).get_record_count(), 3000);
    EXPECT_EQ(table_number(99).get_record_count(), 1000);
}

TEST(Catalogue, SameShapesAreDistinctObjects) {
    // This test stores a row, so it builds its own catalogue and leaves the shared one untouched.
    catalogue tables;
    t* discounts = tables.find(table_list::basic, 3);
    t* surcharges = tables.find(table_list::basic, 4);
    ASSERT_NE(discounts, surcharges);
    EXPECT_EQ(discounts->get_table_number(), 4);
    EXPECT_EQ(surcharges->get_table_number(), 20);
    // If both items led to one object, the row stored here would also mark the other as having
    // data.
    discounts->put_row(0, kaltrix::t_base(4));
    EXPECT_FALSE(surcharges->get_has_data());

    const t& report1 = table_number(81);
    const t& report2 = table_number(82);
    EXPECT_NE(&report1, &report2);
    for (std::int32_t k = 0; k < 20; ++k) {
        EXPECT_EQ(report1.get_title(k), report2.get_title(k)) << k;
    }
    // Missing titles read as empty strings and would compare equal in the loop above; a known text
    // in the last column rules that out.
    EXPECT_EQ(report1.get_title(19), cp("Оборот 10"));
}

} // namespace

namespace kaltrix {
namespace {

TEST(Catalogue, SaveDialogsAreTitledForSaving) {
    // The first three pairs cover the different opening wordings. The last two show that a title
    // without a known wording, or an empty one, comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"Открыть файл артикулов", "Сохранить файл артикулов"},
        {"Открыть файл кодов сообщений", "Сохранить файл кодов сообщений"},
        {"Загрузка логотипа из BMP-файла", "Сохранение логотипа в файл"},
        {"Файл без слова", "Файл без слова"},
        {"", ""},
    };
    for (const auto& [open, save] : cases) {
        EXPECT_EQ(save_dialog_title(cp(open)), cp(save)) << open;
    }
    // Every title of the catalogue names saving in its save dialog.
    for (const catalogue_entry& entry : catalogue_entries()) {
        if (entry.dialog_title.empty()) {
            continue; // a table without files
        }
        // The stem is shared by "Сохранить" and "Сохранение", so one prefix accepts both. A new
        // opening wording that save_dialog_title does not convert would come back unchanged and
        // fail here.
        const std::string title = save_dialog_title(cp(entry.dialog_title));
        EXPECT_TRUE(title.starts_with(cp("Сохран"))) << entry.dialog_title;
    }
}

} // namespace
} // namespace kaltrix
