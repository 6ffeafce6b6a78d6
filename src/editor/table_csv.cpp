#include "editor/table_csv.h"

#include "editor/table_file_text.h"
#include "tables/table_row.h"
#include "text/cp1251.h"

#include <algorithm>

namespace kaltrix {

namespace {

bool needs_quotes(std::string_view field) {
    return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

// A cell that a table text file and a register record carry as it is: no separator, no
// control character but Tab, and a character of code page 1251 everywhere (which the
// conversion back to UTF-8 shows: anything else came back as '?').
std::optional<std::string> register_cell(const std::string& utf8) {
    const std::string cell = utf8_to_cp1251(utf8);
    if (cp1251_to_utf8(cell) != utf8) {
        return std::nullopt;
    }
    const bool carried = std::all_of(cell.begin(), cell.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return c != ';' && b != 0x7F && (b >= 0x20 || c == '\t');
    });
    return carried ? std::optional<std::string>(cell) : std::nullopt;
}

} // namespace

std::string format_csv_record(const csv_record& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        const std::string& field = fields[i];
        if (!needs_quotes(field)) {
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

csv_parse_result parse_csv(std::string_view text) {
    csv_parse_result result;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    std::size_t line = 1;
    std::size_t i = 0;
    while (i < text.size()) {
        csv_record record;
        const std::size_t record_line = line;
        for (;;) {
            std::string field;
            if (i < text.size() && text[i] == '"') {
                const std::size_t quote_line = line;
                ++i;
                bool closed = false;
                while (i < text.size()) {
                    const char c = text[i++];
                    if (c == '"') {
                        if (i < text.size() && text[i] == '"') {
                            field += '"';
                            ++i;
                            continue;
                        }
                        closed = true;
                        break;
                    }
                    if (c == '\n') {
                        ++line;
                    }
                    field += c;
                }
                const bool ends_field =
                    i >= text.size() || text[i] == ',' || text[i] == '\n' ||
                    (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
                if (!closed || !ends_field) {
                    result.error_line = closed ? line : quote_line;
                    return result;
                }
            } else {
                while (i < text.size() && text[i] != ',' && text[i] != '\n' &&
                       !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
                    field += text[i++];
                }
            }
            record.push_back(std::move(field));
            if (i < text.size() && text[i] == ',') {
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
            ++line;
        }
        result.records.push_back(std::move(record));
        result.lines.push_back(record_line);
    }
    return result;
}

std::string format_table_csv(const t& table, std::int32_t start, std::int32_t end) {
    const std::int32_t columns = std::max<std::int32_t>(table.get_column_count(), 0);
    csv_record fields(static_cast<std::size_t>(columns));
    for (std::int32_t c = 0; c < columns; ++c) {
        fields[static_cast<std::size_t>(c)] = cp1251_to_utf8(table.get_title(c));
    }
    std::string out = format_csv_record(fields);
    for (std::int64_t r = start; r <= end; ++r) {
        const auto stored = table.rows().find(static_cast<std::int32_t>(r - 1));
        for (std::int32_t c = 0; c < columns; ++c) {
            fields[static_cast<std::size_t>(c)] = stored == table.rows().end()
                                                      ? std::string()
                                                      : cp1251_to_utf8(stored->second.get_cell(c));
        }
        out += format_csv_record(fields);
    }
    return out;
}

csv_conversion table_file_from_csv(std::string_view csv, const t& table) {
    namespace text = table_file_text;
    csv_conversion result;
    const csv_parse_result parsed = parse_csv(csv);
    if (parsed.error_line != 0) {
        result.message = cp(text::csv_broken) + std::to_string(parsed.error_line);
        return result;
    }
    const std::int32_t columns = std::max<std::int32_t>(table.get_column_count(), 0);
    csv_record titles;
    for (std::int32_t c = 0; c < columns; ++c) {
        titles.push_back(cp1251_to_utf8(table.get_title(c)));
    }
    // A file of another table would put its cells into the wrong columns.
    if (parsed.records.empty() || parsed.records.front() != titles) {
        result.message = cp(text::csv_titles);
        return result;
    }
    std::string file;
    for (std::size_t k = 1; k < parsed.records.size(); ++k) {
        const csv_record& record = parsed.records[k];
        const std::string line = std::to_string(parsed.lines[k]);
        if (record.size() != titles.size()) {
            result.message = cp(text::csv_fields_line) + line + cp(text::csv_fields_count) +
                             std::to_string(record.size()) + cp(text::csv_fields_columns) +
                             std::to_string(titles.size());
            return result;
        }
        for (std::size_t c = 0; c < record.size(); ++c) {
            const std::optional<std::string> cell = register_cell(record[c]);
            if (!cell) {
                result.message = cp(text::csv_fields_line) + line + cp(text::csv_cell_column) +
                                 table.get_title(static_cast<std::int32_t>(c)) +
                                 cp(text::csv_cell_refused);
                return result;
            }
            file += *cell;
            file += ';';
        }
        file += "\r\n";
    }
    result.records = static_cast<std::int64_t>(parsed.records.size()) - 1;
    result.table_file = std::move(file);
    return result;
}

bool has_csv_extension(std::string_view name) {
    if (name.size() < 4) {
        return false;
    }
    std::string ext(name.substr(name.size() - 4));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return ext == ".csv";
}

} // namespace kaltrix
