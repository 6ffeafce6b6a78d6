/*
 * Converts between tables and CSV in both directions. Writing turns titles and stored cells into
 * records through format_csv_record(). Reading rests on csv_reader, which walks the text once and
 * keeps its position, line count and error between calls. table_file_from_csv() first probes the
 * header with each separator, then reads again from the top with the one that fits, checking every
 * record before it hands over a table file. A refusal leaves the table file unset and puts the
 * reason in the message.
 */
#include "editor/table_csv.h"

#include "editor/cell_guard.h"
#include "editor/table_file_text.h"

#include <algorithm>

namespace kaltrix {

namespace {

// Only the separator in use counts: a;b needs quotes in a file separated by semicolons, not in one
// separated by commas.
bool needs_quotes(std::string_view field, char separator) {
    for (const char c : field) {
        if (c == separator || c == '"' || c == '\r' || c == '\n') {
            return true;
        }
    }
    return false;
}

// The quotation marks are code page 1251 bytes, since the text goes into a message in that code
// page.
std::string separator_name(char separator) {
    namespace text = table_file_text;
    switch (separator) {
    case ';':
        return "\xAB;\xBB"; // «;»
    case '\t':
        return cp(text::csv_tab);
    default:
        return "\xAB,\xBB";
    }
}

std::string encoding_name(text_encoding encoding) {
    return encoding == text_encoding::utf8 ? "UTF-8" : cp(table_file_text::csv_cp1251);
}

// The separator a header line that matches no one seems to use: the one it holds most of.
char likely_separator(std::string_view text) {
    // Without an LF, find() gives npos and substr() takes the whole text.
    const std::string_view first_line = text.substr(0, text.find('\n'));
    char best = ',';
    std::ptrdiff_t most = 0;
    for (const char separator : csv_separators) {
        const std::ptrdiff_t n = std::count(first_line.begin(), first_line.end(), separator);
        // Strictly more, so a tie goes to the earlier entry of csv_separators, and a line holding
        // none of them gives a comma.
        if (n > most) {
            most = n;
            best = separator;
        }
    }
    return best;
}

} // namespace

std::optional<char> csv_separator_of(std::string_view text) {
    if (text == "," || text == ";" || text == "\t") {
        return text[0];
    }
    // The second form is two characters, a backslash and a t, as a setting typed by hand would
    // hold it.
    if (text == "tab" || text == "\\t") {
        return '\t';
    }
    return std::nullopt;
}

std::string format_csv_record(const csv_record& fields, char separator) {
    std::string out;
    if (fields.size() == 1 && fields[0].empty()) {
        return "\"\"\r\n";
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        const std::string& field = fields[i];
        if (!needs_quotes(field, separator)) {
            out += field;
            continue;
        }
        out += '"';
        for (const char c : field) {
            if (c == '"') {
                out += '"';
            }
            out += c;
        }
        out += '"';
    }
    out += "\r\n";
    return out;
}

// A CR without an LF after it is ordinary text. The caller makes sure that at lies inside the
// text.
bool csv_reader::ends_line(std::size_t at) const {
    return text_[at] == '\n' ||
           (text_[at] == '\r' && at + 1 < text_.size() && text_[at + 1] == '\n');
}

bool csv_reader::next(csv_record& fields) {
    // An error is final: later calls return false as well, and error_line() keeps its value. A
    // line end that closes the text starts no further record.
    if (at_ >= text_.size() || error_line_ != 0) {
        return false;
    }
    // Taken before the fields are read, because line ends inside quoted fields advance line_.
    record_line_ = line_;
    std::size_t count = 0;
    const std::string_view text = text_;
    std::size_t i = at_;
    for (;;) {
        // Strings left from the previous record are overwritten in place; the vector grows only
        // when this record has more fields than it holds.
        if (count == fields.size()) {
            fields.emplace_back();
        }
        std::string& field = fields[count++];
        field.clear();
        if (i < text.size() && text[i] == '"') {
            const std::size_t quote_line = line_;
            ++i;
            bool closed = false;
            // Each pass takes the run up to the next quote. For "a""b" it appends a, sees two
            // quotes and keeps one, appends b, then finds a single quote and closes the field as
            // a"b.
            while (i < text.size()) {
                const std::size_t quote = text.find('"', i);
                const std::size_t run_end = quote == std::string_view::npos ? text.size() : quote;
                const std::string_view run = text.substr(i, run_end - i);
                line_ += static_cast<std::size_t>(std::count(run.begin(), run.end(), '\n'));
                field.append(run);
                i = run_end;
                if (i >= text.size()) {
                    break;
                }
                ++i; // the quote
                if (i < text.size() && text[i] == '"') {
                    field += '"';
                    ++i;
                    continue;
                }
                closed = true;
                break;
            }
            const bool ends_field = i >= text.size() || text[i] == separator_ || ends_line(i);
            if (!closed || !ends_field) {
                // For a quote that never closes, line_ has already run on to the end of the text,
                // so the line of the opening quote is reported instead.
                error_line_ = closed ? line_ : quote_line;
                return false;
            }
        } else {
            // A quote that is not the first character of a field is plain text here: a"b is read
            // as it stands.
            const std::size_t begin = i;
            while (i < text.size() && text[i] != separator_ && !ends_line(i)) {
                ++i;
            }
            field.assign(text.substr(begin, i - begin));
        }
        // A separator always promises another field, even at the end of the text: "a," gives a and
        // an empty field.
        if (i < text.size() && text[i] == separator_) {
            ++i;
            continue;
        }
        break;
    }
    // The line end, if any: CR LF or LF.
    if (i < text.size() && text[i] == '\r') {
        ++i;
    }
    if (i < text.size() && text[i] == '\n') {
        ++i;
        ++line_;
    }
    at_ = i;
    // Drops the strings left over from a longer record before this one.
    fields.resize(count);
    return true;
}

csv_parse_result parse_csv(std::string_view text, char separator) {
    csv_parse_result result;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    csv_reader reader(text, separator);
    csv_record record;
    while (reader.next(record)) {
        result.records.push_back(record);
        result.lines.push_back(reader.line());
    }
    // Records read before an error stay in the result, so the caller has to look at error_line to
    // know whether the list is complete.
    result.error_line = reader.error_line();
    return result;
}

std::string format_table_csv(const t& table, std::int32_t start, std::int32_t end,
                             const csv_options& options) {
    const bool utf8 = options.encoding == text_encoding::utf8;
    const auto text = [utf8](std::string_view cp1251) {
        return utf8 ? cp1251_to_utf8(cp1251) : std::string(cp1251);
    };
    const std::int32_t columns = std::max<std::int32_t>(table.get_column_count(), 0);
    csv_record fields(static_cast<std::size_t>(columns));
    for (std::int32_t c = 0; c < columns; ++c) {
        fields[static_cast<std::size_t>(c)] = text(table.get_title(c));
    }
    std::string out = format_csv_record(fields, options.separator);
    // The 64-bit counter can pass an end of INT32_MAX, where a 32-bit one would overflow. Grid row
    // 1 is stored row 0, hence the r - 1 below.
    for (std::int64_t r = start; r <= end; ++r) {
        const auto stored = table.rows().find(static_cast<std::int32_t>(r - 1));
        for (std::int32_t c = 0; c < columns; ++c) {
            fields[static_cast<std::size_t>(c)] =
                stored == table.rows().end() ? std::string() : text(stored->second.get_cell(c));
        }
        out += format_csv_record(fields, options.separator);
    }
    return out;
}

csv_conversion table_file_from_csv(std::string_view csv, const t& table, const csv_reading& how) {
    namespace text = table_file_text;
    csv_conversion result;
    const std::int32_t columns = std::max<std::int32_t>(table.get_column_count(), 0);
    csv_record titles;
    for (std::int32_t c = 0; c < columns; ++c) {
        titles.push_back(table.get_title(c));
    }

    // The separator is the one with which the first line reads as the table's titles: a file
    // of another table would put its cells into the wrong columns. Several fit only a table of
    // one column, whose titles hold none of them.
    std::optional<char> found;
    csv_record record;
    for (const char separator : csv_separators) {
        csv_reader probe(csv, separator);
        // The first separator that fits is kept unless a later one is the preferred one. For a
        // table with the single column A, all three fit the header A, and the preferred separator
        // wins.
        if (probe.next(record) && record == titles &&
            (!found || separator == how.preferred_separator)) {
            found = separator;
        }
    }
    if (!found) {
        const char separator = likely_separator(csv);
        csv_reader probe(csv, separator);
        // On an empty file next() leaves record untouched, so fields from the probes above would
        // otherwise be compared as if they were the header.
        record.clear();
        probe.next(record);
        result.separator = separator;
        result.message = cp(text::csv_titles) + cp(text::csv_titles_separator) +
                         separator_name(separator) + cp(text::csv_titles_encoding) +
                         encoding_name(how.encoding) + ")";
        for (std::size_t c = 0; c < titles.size(); ++c) {
            if (c >= record.size() || record[c] != titles[c]) {
                result.message += cp(text::csv_titles_first_differing) + std::to_string(c + 1) +
                                  " \xAB" + titles[c] + "\xBB" + cp(text::csv_titles_in_file) +
                                  (c < record.size() ? "\xAB" + record[c] + "\xBB"
                                                     : cp(text::csv_titles_missing));
                return result;
            }
        }
        // Reached when no title differed, as with a header that goes on after the last title.
        result.message += cp(text::csv_titles_extra) + std::to_string(record.size());
        return result;
    }
    result.separator = *found;

    csv_reader reader(csv, *found);
    reader.next(record); // the titles, read above
    std::string file;
    std::int64_t records = 0;
    while (reader.next(record)) {
        const std::string line = std::to_string(reader.line());
        // An empty line reads as one empty field, so it is refused for a table of several columns
        // but is an empty record for a table of one.
        if (record.size() != titles.size()) {
            result.message = cp(text::csv_fields_line) + line + cp(text::csv_fields_count) +
                             std::to_string(record.size()) + cp(text::csv_fields_columns) +
                             std::to_string(titles.size());
            return result;
        }
        for (std::size_t c = 0; c < record.size(); ++c) {
            if (!cell_carried(record[c])) {
                result.message = cp(text::csv_fields_line) + line + cp(text::csv_cell_column) +
                                 titles[c] + cp(text::csv_cell_refused);
                return result;
            }
        }
        // With max_records 2 and five good records, the table file gets two lines and records ends
        // at 5.
        if (how.max_records < 0 || records < how.max_records) {
            // The last cell gets its separator too: the record a,b becomes a;b; in the table file.
            for (const std::string& cell : record) {
                file += cell;
                file += ';';
            }
            file += "\r\n";
        }
        ++records;
    }
    // next() returns false both at the end of the text and at an error; only error_line() tells
    // them apart.
    if (reader.error_line() != 0) {
        result.message = cp(text::csv_broken) + std::to_string(reader.error_line());
        return result;
    }
    result.records = records;
    // Set only once the whole text has passed, so a file that fails late never yields its first
    // part.
    result.table_file = std::move(file);
    return result;
}

bool has_csv_extension(std::string_view name) {
    // Keeps size() - 4 below from wrapping around; the bare name .csv still passes.
    if (name.size() < 4) {
        return false;
    }
    std::string ext(name.substr(name.size() - 4));
    // Only A ... Z are folded, by their distance of 32 from a ... z, so the result does not depend
    // on the locale.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return ext == ".csv";
}

} // namespace kaltrix
