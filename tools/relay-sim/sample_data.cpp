/*
 * Builds a fixed set of register records and a logo of one byte per dot out of constant tables.
 * sample_records() runs build() on its first call and hands out the same vector afterwards.
 * build() walks the tables in turn, numbers the records of each from 1, passes the texts through
 * cp and adds the barcodes. The logo is drawn by sample_logo_dots() and then packed by build()
 * into records, eight dots to a byte, so the drawing size and the packing constants have to agree.
 */
#include "relay-sim/sample_data.h"

#include "text/cp1251.h"

#include <array>
#include <string>
#include <string_view>

namespace kaltrix::sim {

namespace {

// One article. build() turns it into a record of ten fields: code, name, price, stock, department
// twice, tax, two constants and the barcode. The price is kept as text so that it reaches the
// record with its trailing zeros, as in "12.50".
struct good {
    int code;
    std::string_view name;
    std::string_view price;
    int stock;
    // Counted from 1 in the order of departments: 4 is the fourth entry there, which build()
    // writes as record 4 of table 10.
    int department;
    int tax; // 1 = А, 2 = Б
};

// clang-format off
constexpr std::array<good, 40> goods{{
    {101, "Хліб білий", "12.50", 120, 1, 1},
    {102, "Батон нарізний", "14.20", 80, 1, 1},
    {103, "Хлеб бородинский", "16.80", 45, 1, 1},
    {104, "Булочка з маком", "6.40", 60, 1, 1},
    {201, "Молоко 2,5% 0,9 л", "27.90", 50, 2, 1},
    {202, "Кефір 1% 0,5 л", "19.30", 40, 2, 1},
    {203, "Сметана 15% 350 г", "31.60", 25, 2, 1},
    {204, "Сир твердий 100 г", "42.00", 30, 2, 1},
    {205, "Масло сливочное 200 г", "68.50", 20, 2, 1},
    {301, "Цукор 1 кг", "34.90", 70, 3, 1},
    {302, "Гречка 1 кг", "52.40", 35, 3, 1},
    {303, "Рис круглый 1 кг", "45.10", 30, 3, 1},
    {304, "Борошно пшеничне 2 кг", "48.00", 25, 3, 1},
    {305, "Олія соняшникова 0,85 л", "61.70", 40, 3, 1},
    {306, "Сіль кухонна 1 кг", "11.20", 55, 3, 1},
    {401, "Вода мінеральна 1,5 л", "18.60", 90, 4, 1},
    {402, "Сок яблочный 1 л", "39.90", 30, 4, 1},
    {403, "Чай чорний 25 пак.", "44.30", 28, 4, 1},
    {404, "Кава мелена 250 г", "129.00", 15, 4, 1},
    {501, "Цукерки \"Ромашка\" 100 г", "23.50", 40, 5, 1},
    {502, "Печиво вівсяне 300 г", "36.20", 22, 5, 1},
    {503, "Шоколад молочный 90 г", "41.80", 35, 5, 1},
    {504, "Вафлі 200 г", "27.40", 30, 5, 1},
    {601, "Зошит 12 арк.", "6.00", 200, 6, 2},
    {602, "Ручка кулькова синя", "8.50", 150, 6, 2},
    {603, "Олівець простий", "4.20", 120, 6, 2},
    {604, "Конверт поштовий C6", "3.50", 500, 6, 2},
    {605, "Листівка вітальна", "15.00", 80, 6, 2},
    {606, "Скотч прозорий 48 мм", "32.00", 40, 6, 2},
    {607, "Папір А4 500 арк.", "245.00", 12, 6, 2},
    {701, "Марка поштова 9,00", "9.00", 1000, 7, 2},
    {702, "Марка поштова 18,00", "18.00", 800, 7, 2},
    {703, "Коробка поштова 2 кг", "25.00", 60, 7, 2},
    {704, "Коробка поштова 5 кг", "35.00", 40, 7, 2},
    {705, "Пакет з бульбашками", "12.00", 100, 7, 2},
    {801, "Газета \"Урядовий кур'єр\"", "10.00", 30, 8, 2},
    {802, "Журнал \"Наука и жизнь\"", "65.00", 10, 8, 2},
    {803, "Кросворди", "14.00", 25, 8, 2},
    {804, "Календар настінний", "55.00", 18, 8, 2},
    {805, "Мапа України", "48.00", 9, 8, 2},
}};

// The position gives the number that goods refer to, so a new name belongs at the end; one
// inserted earlier would move the goods behind it to another department.
constexpr std::array<std::string_view, 8> departments{
    "Хлібобулочні вироби", "Молочні продукти", "Бакалія", "Напої",
    "Кондитерські вироби", "Канцтовари", "Поштові товари", "Періодика"};

struct op { std::string_view password, name, rights; };
constexpr std::array<op, 5> operators{{
    {"1111", "Адміністратор", "1"},
    {"2222", "Іваненко О.П.", "0"},
    {"3333", "Петренко Н.В.", "0"},
    {"4444", "Сидоренко М.І.", "0"},
    {"5555", "Кузнецова Е.А.", "0"},
}};

struct line { std::string_view width, text; };
constexpr std::array<line, 6> header_lines{{
    {"2", "УКРПОШТА"},
    {"1", "Відділення поштового зв'язку"},
    {"1", "№ 01001, м. Київ"},
    {"1", "вул. Хрещатик, 22"},
    {"1", "ПН 123456789012"},
    {"1", "Дякуємо за покупку!"},
}};

// The members stand in the order of the record's fields, and build() copies them across one by
// one.
struct payment { std::string_view allowed, refunds, name, change, pc_query; };
constexpr std::array<payment, 5> payments{{
    {"1", "1", "ГОТІВКА", "1", "0"},
    {"1", "1", "КАРТКА", "0", "0"},
    {"1", "0", "ЧЕК", "0", "0"},
    {"0", "0", "КРЕДИТ", "0", "0"},
    {"0", "0", "СЕРТИФІКАТ", "0", "1"},
}};

// 5 x 7 glyphs for the logo's lettering.
constexpr std::array<std::array<std::string_view, 7>, 7> glyphs{{
    {"X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"}, // K
    {".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"}, // A
    {"X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"}, // L
    {"XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "..X.."}, // T
    {"XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"}, // R
    {".XXX.", "..X..", "..X..", "..X..", "..X..", "..X..", ".XXX."}, // I
    {"X...X", "X...X", ".X.X.", "..X..", ".X.X.", "X...X", "X...X"}, // X
}};
// clang-format on

// EAN-13 of a Ukrainian article: country prefix 482, the code, a check digit.
std::string barcode(int code) {
    // Adding 1000 and cutting off the first digit pads the code to three digits: 5 gives "005" and
    // 101 gives "101". With the nine fixed digits that makes twelve. This holds for codes from 0
    // to 999.
    std::string digits = "482000000" + std::to_string(1000 + code).substr(1);
    int sum = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // The weights alternate 1 and 3 from the left. For 482000000101 the sum is 4 + 24 + 2 + 3
        // + 3 = 36.
        sum += (digits[i] - '0') * (i % 2 == 0 ? 1 : 3);
    }
    // The check digit lifts the sum to a multiple of ten: 36 needs 4, which gives 4820000001014.
    // The outer remainder turns 10 into 0 when the sum already ends in 0; without it the character
    // after '9' would be appended.
    digits += static_cast<char>('0' + (10 - sum % 10) % 10);
    return digits;
}

std::vector<record_write> build() {
    std::vector<record_write> records;
    int record = 1;
    for (const good& g : goods) {
        records.push_back(
            {0,
             record++,
             {std::to_string(g.code), cp(g.name), std::string(g.price), std::to_string(g.stock),
              std::to_string(g.department), std::to_string(g.department), std::to_string(g.tax),
              "0", "1", barcode(g.code)}});
    }
    record = 1;
    for (const op& o : operators) {
        records.push_back(
            {3, record++, {std::string(o.password), cp(o.name), std::string(o.rights)}});
    }
    record = 1;
    for (const line& l : header_lines) {
        records.push_back({6, record++, {std::string(l.width), cp(l.text)}});
    }
    record = 1;
    for (const payment& p : payments) {
        records.push_back({9,
                           record++,
                           {std::string(p.allowed), std::string(p.refunds), cp(p.name),
                            std::string(p.change), std::string(p.pc_query)}});
    }
    record = 1;
    for (std::string_view d : departments) {
        records.push_back({10, record++, {cp(d)}});
    }
    // Receipt parameters: logo printed, 384 x 96, then the rest of the receipt settings.
    records.push_back({5, 1, {"1", "384", "96", "0", "1", "1", "0", "0", "0", "1", "50", "2"}});

    // The logo: 192 records of 24 bytes, eight dots to a byte, first dot in bit 7.
    const std::vector<std::uint8_t> dots = sample_logo_dots();
    const int per_record = 24 * 8;
    // 384 x 96 makes 36864 dots, and at 192 dots a record that is 192 records, two for every row.
    // The division leaves no remainder, so the highest index read below is 36863, the last dot.
    const int logo_records = sample_logo_width * sample_logo_height / per_record;
    for (int k = 0; k < logo_records; ++k) {
        std::vector<std::string> values;
        for (int b = 0; b < 24; ++b) {
            unsigned value = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const auto n = static_cast<std::size_t>(k * per_record + b * 8 + bit);
                // Shifting before the new dot is added puts the first one in bit 7. A byte that
                // starts with the two dots of the left frame and is otherwise white becomes
                // 11000000, or 192.
                value = (value << 1) | (dots[n] != 0 ? 1U : 0U);
            }
            values.push_back(std::to_string(value));
        }
        records.push_back({136, k + 1, std::move(values)});
    }
    return records;
}

} // namespace

const std::vector<record_write>& sample_records() {
    // A local static is built once, even if several threads make the first call together, and the
    // reference stays valid until static objects are destroyed at exit.
    static const std::vector<record_write> records = build();
    return records;
}

std::vector<std::uint8_t> sample_logo_dots() {
    constexpr int w = sample_logo_width;
    constexpr int h = sample_logo_height;
    std::vector<std::uint8_t> dots(static_cast<std::size_t>(w * h), 0);
    auto set = [&dots](int x, int y) {
        // Dots outside the picture are ignored, so a shape that overruns the edge is clipped and
        // cannot spill into the next row or past the end of the vector.
        if (x >= 0 && x < w && y >= 0 && y < h) {
            dots[static_cast<std::size_t>(y * w + x)] = 1;
        }
    };
    // A frame two dots wide round the edge.
    for (int x = 0; x < w; ++x) {
        for (int y : {0, 1, h - 2, h - 1}) {
            set(x, y);
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x : {0, 1, w - 2, w - 1}) {
            set(x, y);
        }
    }
    // "KALTRIX" in 6-dot blocks, 42 dots high, vertically centred.
    constexpr int scale = 6;
    // (96 - 42) / 2 gives 27, so the letters cover rows 27 to 68.
    constexpr int top = (h - 7 * scale) / 2;
    int left = 20;
    for (const auto& glyph : glyphs) {
        for (int gy = 0; gy < 7; ++gy) {
            for (int gx = 0; gx < 5; ++gx) {
                if (glyph[static_cast<std::size_t>(gy)][static_cast<std::size_t>(gx)] != 'X') {
                    continue;
                }
                for (int dy = 0; dy < scale; ++dy) {
                    for (int dx = 0; dx < scale; ++dx) {
                        set(left + gx * scale + dx, top + gy * scale + dy);
                    }
                }
            }
        }
        // Five blocks of letter and one of gap, 36 dots in all. The letters start at columns 20,
        // 56 and so on up to 236, and the last one's cell ends at column 265, short of the bars at
        // 290.
        left += 6 * scale;
    }
    // Bars of a few widths on the right, like a barcode.
    constexpr std::array<int, 9> bars{4, 2, 6, 2, 8, 3, 2, 5, 3};
    int x = 290;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        for (int dx = 0; dx < bars[i]; ++dx) {
            // The bars leave 16 rows free above and below and cover rows 16 to 79.
            for (int y = 16; y < h - 16; ++y) {
                set(x + dx, y);
            }
        }
        // Three white dots follow each bar. The last bar ends at column 348, well inside the
        // frame.
        x += bars[i] + 3;
    }
    return dots;
}

} // namespace kaltrix::sim
