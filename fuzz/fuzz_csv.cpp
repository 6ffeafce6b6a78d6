// CSV reading against arbitrary bytes, as a file a spreadsheet wrote: the encoding told and
// decoded, the separator found from the header line, the records checked and turned into the
// table text file, and that file opened into the table. Whatever is accepted survives the
// way back: the table's rows written as CSV in any form and read again give the same table
// file. Any record csv_reader takes is written back by format_csv_record as the same fields.
//
// Input: byte 0 chooses the table (the catalogue's n-th with files), byte 1 the separator
// and encoding of the way back, the rest is the file.
#include "editor/table_csv.h"
#include "editor/table_file.h"
#include "tables/catalogue.h"
#include "text/cp1251.h"

#include "fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz_support::check;
using namespace kaltrix;

// The tables of the catalogue that have files, in catalogue order: found once.
const std::vector<std::int32_t>& file_tables() {
    static const std::vector<std::int32_t> numbers = [] {
        std::vector<std::int32_t> found;
        const catalogue tables;
        for (std::int32_t n = 0; n < 256; ++n) {
            const t* table = tables.find_number(n);
            if (table != nullptr && !table->get_file_filter().empty() &&
                table->get_record_count() <= 200) {
                found.push_back(n);
            }
        }
        return found;
    }();
    return numbers;
}

// csv_reader and format_csv_record agree: every record read is written back as itself.
void records_round_trip(std::string_view text, char separator) {
    csv_reader reader(text, separator);
    csv_record record;
    int records = 0;
    while (reader.next(record) && ++records < 64) {
        const std::string written = format_csv_record(record, separator);
        csv_reader again(written, separator);
        csv_record back;
        check(again.next(back), "a written record reads");
        check(back == record, "a written record reads as the same fields");
        check(!again.next(back), "a written record is one record");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::vector<std::int32_t>& numbers = file_tables();
    const std::int32_t number = numbers[data[0] % numbers.size()];
    const char back_separator = csv_separators[data[1] % 3];
    const text_encoding back_encoding = data[1] & 4 ? text_encoding::cp1251 : text_encoding::utf8;
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    records_round_trip(text, back_separator);

    const std::size_t before = text.size();
    const file_text_decoding decoding = decode_file_text(text);
    check(text.size() <= before, "decoding never grows the text");
    if (!decoding.ok()) {
        check(decoding.bad_line >= 1 && decoding.bad_column >= 1, "a refusal has its place");
        return 0;
    }
    // A fresh copy of the table: the catalogue is built once, not for every input.
    static const catalogue tables;
    t table = *tables.find_number(number);
    const std::int64_t limit = table.get_record_count();
    const csv_conversion converted = table_file_from_csv(
        text, table,
        {.encoding = decoding.encoding, .preferred_separator = ',', .max_records = limit});
    if (!converted.table_file) {
        check(!converted.message.empty(), "a refusal says why");
        return 0;
    }
    check(converted.table_file->size() <=
              text.size() + 2 * static_cast<std::size_t>(converted.records) + 2,
          "the table file is about the CSV's size");
    const std::int64_t kept = std::min(converted.records, limit);
    check(inspect_table_file(*converted.table_file, table.get_column_count()).records == kept,
          "every record kept is one of the table file");
    if (kept == 0) {
        return 0;
    }
    const auto end = static_cast<std::int32_t>(kept);
    check(load_table_file(table, 1, end, *converted.table_file) >= end, "every record opens");

    // The way back, in another form: the same table file again. A 1251 file is read as the
    // reader would take it only when it cannot pass for UTF-8, which the guess cannot tell
    // in general, so it is taken as 1251 here; 0x98, no character at all, has no UTF-8 form.
    std::string csv = format_table_csv(table, 1, end, {back_separator, back_encoding});
    if (back_encoding == text_encoding::utf8) {
        if (converted.table_file->find('\x98') != std::string::npos) {
            return 0;
        }
        check(decode_file_text(csv).ok(), "a CSV written decodes");
    }
    const csv_conversion again = table_file_from_csv(
        csv, table, {.encoding = back_encoding, .preferred_separator = back_separator});
    check(again.table_file.has_value(), "a CSV written is taken back");
    check(again.records == kept, "a CSV written holds every record");
    check(*again.table_file == format_table_file(table, 1, end),
          "a CSV written stands for the table's file");
    return 0;
}
