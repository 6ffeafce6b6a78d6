/*
 * Converts logo dots to and from record texts of decimal fields ended by semicolons, and clips
 * runs of dots for painting. For a write, dots_from_picture makes the dots and pack_logo_record
 * gives the text of one record at a time. For a read, unpack_logo_record fills the dots in place
 * and returns how far the caller's dot counter moves, a run that paint_dots can then take. Sizes
 * are multiplied in 64 bits, and get and set check both the picture and the vector.
 */
#include "logo/logo_codec.h"

#include "base/errors.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace kaltrix {

namespace {

std::int64_t checked_dot_count(int width, int height) {
    if (width <= 0 || height <= 0)
        return 0;
    return std::int64_t{width} * std::int64_t{height};
}

} // namespace

logo_dots::logo_dots(int picture_width, int picture_height)
    : width(std::max(picture_width, 0)), height(std::max(picture_height, 0)) {
    const std::int64_t count = checked_dot_count(width, height);
    if (count > max_dots)
        throw format_error("logo of " + std::to_string(width) + " x " + std::to_string(height) +
                           " dots is too large");
    black.assign(static_cast<std::size_t>(count), 0);
}

// The fields are public and black may be shorter than width x height, so the smaller value is the
// limit that loops over dot numbers rely on.
std::int64_t logo_dots::dot_count() const {
    return std::min(checked_dot_count(width, height), static_cast<std::int64_t>(black.size()));
}

// Within width x height, so only the vector's own size is left to check.
bool logo_dots::get(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height)
        return false;
    const auto n = static_cast<std::size_t>(std::int64_t{y} * width + x);
    return n < black.size() && black[n] != 0;
}

void logo_dots::set(int x, int y, bool is_black) {
    if (x < 0 || y < 0 || x >= width || y >= height)
        return;
    const auto n = static_cast<std::size_t>(std::int64_t{y} * width + x);
    if (n < black.size())
        black[n] = is_black ? 1 : 0;
}

bool logo_dots::get(std::int64_t n) const {
    if (n < 0 || n >= dot_count())
        return false;
    return black[static_cast<std::size_t>(n)] != 0;
}

void logo_dots::set(std::int64_t n, bool is_black) {
    if (n < 0 || n >= dot_count())
        return;
    black[static_cast<std::size_t>(n)] = is_black ? 1 : 0;
}

int logo_record_count(int width, int height) {
    const std::int64_t dots = checked_dot_count(width, height);
    // Rounded up: 384 x 96 is 36864 dots, exactly 192 records, while 10 x 10 gives (100 + 191) /
    // 192 = 1.
    const std::int64_t records = (dots + logo_dots_per_record - 1) / logo_dots_per_record;
    return records > INT_MAX ? INT_MAX : static_cast<int>(records);
}

int round_width_up(int x) {
    // Floor division, so that negative values round up too (-3 gives 0).
    const std::int64_t wide = x;
    std::int64_t up = wide + 7;
    // 13 becomes 20, less its remainder 4 gives 16. The second % 8 keeps the remainder positive:
    // -9 becomes -2 with remainder 6, so the result is -8.
    up -= ((up % 8) + 8) % 8;
    constexpr std::int64_t largest = INT_MAX - INT_MAX % 8;
    return static_cast<int>(std::min(up, largest));
}

std::string pack_logo_record(const logo_dots& dots, int record) {
    std::string text;
    text.reserve(std::size_t{4} * logo_bytes_per_record);
    // Record 2 starts at dot 192. A record of 0 or less lies wholly before dot 0, where get
    // answers white, so its text is 24 zeros.
    std::int64_t n = (std::int64_t{record} - 1) * logo_dots_per_record;
    for (int b = 0; b < logo_bytes_per_record; ++b) {
        unsigned value = 0;
        // n runs on across the bytes. With only the first and third of eight dots black the value
        // is 128 + 32 = 160.
        for (int bit = 7; bit >= 0; --bit, ++n) {
            if (dots.get(n))
                value |= 1U << bit;
        }
        text += std::to_string(value);
        text += ';';
    }
    return text;
}

int unpack_logo_record(std::string_view record_text, std::int64_t first_dot, logo_dots& dots) {
    // The table number and the record number come first.
    std::size_t pos = 0;
    for (int skipped = 0; skipped < 2; ++skipped) {
        const std::size_t sep = record_text.find(';', pos);
        if (sep == std::string_view::npos)
            return 0;
        pos = sep + 1;
    }
    // Clamped so that the 192 steps below cannot overflow; every dot so far out is dropped
    // either way.
    constexpr std::int64_t reach = std::int64_t{2} * logo_dots_per_record;
    std::int64_t n = std::clamp<std::int64_t>(first_dot, -reach, INT64_MAX - reach);
    const std::int64_t total = dots.dot_count();
    int consumed = 0;
    for (int field = 0; field < logo_bytes_per_record; ++field) {
        // A field without its semicolon ends the record and is not counted. An empty field reads
        // as 0: it whitens eight dots and counts like the others.
        const std::size_t sep = record_text.find(';', pos);
        if (sep == std::string_view::npos)
            break;
        // Unsigned, so that garbage digits wrap instead of overflowing; the low eight bits are
        // the same as with any wider or signed accumulation.
        std::uint32_t value = 0;
        for (std::size_t i = pos; i < sep; ++i)
            value = value * 10U + static_cast<unsigned char>(record_text[i]) - std::uint32_t{'0'};
        for (int bit = 7; bit >= 0; --bit, ++n) {
            // n moves on past dropped dots too, so later fields keep their places.
            if (n >= 0 && n < total)
                dots.black[static_cast<std::size_t>(n)] =
                    static_cast<std::uint8_t>((value >> bit) & 1U);
        }
        consumed += 8;
        pos = sep + 1;
    }
    return consumed;
}

std::optional<receipt_parameters> parse_receipt_parameters(std::string_view record_text) {
    std::string_view field[5];
    std::size_t pos = 0;
    for (auto& f : field) {
        const std::size_t sep = record_text.find(';', pos);
        if (sep == std::string_view::npos)
            return std::nullopt;
        // The first two fields are cut out but not examined. "5;1;1;384;96;0;" gives flag 1, width
        // 384, height 96 and the tail "0;".
        f = record_text.substr(pos, sep - pos);
        pos = sep + 1;
    }
    receipt_parameters result;
    result.print_flag = to_int(std::string(field[2]));
    result.width = to_int(std::string(field[3]));
    result.height = to_int(std::string(field[4]));
    result.tail = std::string(record_text.substr(pos));
    return result;
}

std::string receipt_parameters_text(bool print, int width, int height, const std::string& tail) {
    return std::string(print ? "1;" : "0;") + std::to_string(width) + ";" + std::to_string(height) +
           ";" + tail;
}

logo_dots dots_from_picture(int width, int height, int picture_width, int picture_height,
                            const std::function<std::uint32_t(int x, int y)>& rgb_at) {
    logo_dots dots(width, height);
    // Taken from dots, where a negative size is already 0. A picture 400 dots wide gives a 384-dot
    // logo its left 384 columns.
    const int columns = std::min(dots.width, std::max(picture_width, 0));
    const int rows = std::min(dots.height, std::max(picture_height, 0));
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            if (dot_prints(rgb_at(x, y)))
                dots.set(x, y, true);
        }
    }
    return dots;
}

dot_run dots_within(std::int64_t total, std::int64_t first_dot, std::int64_t count) {
    if (count <= 0 || first_dot >= total)
        return {};
    if (first_dot < 0) {
        // Of 20 dots from -5, five lie before the picture, so 15 are left, starting at dot 0.
        count += first_dot; // opposite signs: no overflow
        if (count <= 0)
            return {};
        first_dot = 0;
    }
    // Compared by subtraction, since first_dot + count could overflow. With a total of 100, 20
    // dots from dot 90 end at 100.
    const std::int64_t end = count > total - first_dot ? total : first_dot + count;
    // The run can still be empty here: a total of 0 with a negative first_dot passes the first
    // test.
    return first_dot < end ? dot_run{first_dot, end} : dot_run{};
}

void paint_dots(const logo_dots& dots, std::int64_t first_dot, std::int64_t count,
                const std::function<void(int x, int y, std::uint32_t rgb)>& paint) {
    const dot_run run = dots_within(dots.dot_count(), first_dot, count);
    if (run.begin == run.end)
        return; // also keeps an empty picture's width from being divided by
    // Stepped rather than divided out for each dot: a logo read paints every dot it reads.
    int x = static_cast<int>(run.begin % dots.width);
    int y = static_cast<int>(run.begin / dots.width);
    for (std::int64_t n = run.begin; n < run.end; ++n) {
        paint(x, y, dots.black[static_cast<std::size_t>(n)] != 0 ? logo_black_rgb : logo_white_rgb);
        if (++x == dots.width) {
            x = 0;
            ++y;
        }
    }
}

} // namespace kaltrix
