#pragma once
// The user logo as the register keeps it: a two-colour picture of at most 384 x 96 dots in
// table 136, 192 dots (24 bytes, eight dots to a byte, first dot in bit 7) to a record, and its
// size and print flag in the receipt parameters (table 5, record 1). This file turns dots into
// record texts and back; the windows and the command line only move the texts.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaltrix {

inline constexpr int logo_table_number = 136;
inline constexpr int receipt_parameters_table_number = 5;
inline constexpr int receipt_parameters_record_number = 1;
inline constexpr int logo_max_width = 384;
inline constexpr int logo_max_height = 96;
inline constexpr int logo_bytes_per_record = 24;
inline constexpr int logo_dots_per_record = 8 * logo_bytes_per_record; // 192

// Colours a logo dot takes in a picture, as 0xRRGGBB.
inline constexpr std::uint32_t logo_black_rgb = 0x000000;
inline constexpr std::uint32_t logo_white_rgb = 0xFFFFFF;

// A picture of width x height dots, one byte per dot, row-major, 1 = printed (black).
// Dot n lies in column n mod width and row n div width. Every dot outside the picture reads as
// white and ignores writes, so the record loops need no bounds of their own.
struct logo_dots {
    // More dots than any register logo could ever have; a size from a peer beyond it is refused
    // rather than allocated.
    static constexpr std::int64_t max_dots = std::int64_t{1} << 24;

    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> black;

    logo_dots() = default;
    // All white. A negative size counts as 0; more than max_dots dots throws format_error.
    logo_dots(int picture_width, int picture_height);

    // width x height (never more than black holds).
    std::int64_t dot_count() const;

    bool get(int x, int y) const;
    void set(int x, int y, bool is_black);
    bool get(std::int64_t n) const; // by dot number
    void set(std::int64_t n, bool is_black);
};

// Records a W x H logo occupies: ceil(W x H / 192); 0 when W or H is not positive. Computed in
// 64 bits; a count beyond the int range (no real logo) is returned as the int maximum.
int logo_record_count(int width, int height);

// x raised to the next multiple of 8 (x itself when it is one), the width the register rows
// use. Values above the largest int multiple of 8 give that multiple.
int round_width_up(int x);

// The text of logo record `record` (from 1) for writing: the 24 byte values of dots
// 192 x (record - 1) ... 192 x record - 1, each in decimal without leading zeros and followed by
// ";". A set bit is a black dot; dots beyond the picture are white.
std::string pack_logo_record(const logo_dots& dots, int record);

// Takes a logo record as read_record leaves it ("136;k;v1;v2;...;"): skips through the second
// ";", then reads at most 24 fields that end with ";" (text after the last ";" is ignored).
// Each field's characters count as decimal digits without any check (a value of 300 reads as
// 44: only its low eight bits matter); bits 7 ... 0 set dots first_dot, first_dot + 1, ...
// to black (1) or white (0). Dots outside the picture are dropped. Returns the dots consumed,
// 8 per field, so that the caller's dot counter moves on by that much.
int unpack_logo_record(std::string_view record_text, std::int64_t first_dot, logo_dots& dots);

// Table 5, record 1, as read: table number; record number; print flag; width; height; tail.
struct receipt_parameters {
    int print_flag = 0;
    int width = 0;
    int height = 0;
    std::string tail; // everything after the fifth ";", unchanged
};

// Splits a receipt-parameters record text. Fewer than five ";" (a field 3, 4 or 5 missing)
// gives std::nullopt: the caller reports the table as unreadable. A field 3, 4 or 5 that is no
// number (an empty one included) throws conversion_error.
std::optional<receipt_parameters> parse_receipt_parameters(std::string_view record_text);

// The receipt-parameters record text for writing: "1;384;96;" followed by the tail.
std::string receipt_parameters_text(bool print, int width, int height, const std::string& tail);

// How light a colour 0xRRGGBB is: its Rec. 601 luma 0.299 R + 0.587 G + 0.114 B on the scale
// 0 ... 255, counted in thousandths (0 ... 255000) so that it is exact in integers. A grey of
// level g has the lightness g.
constexpr std::int32_t lightness_thousandths(std::uint32_t rgb) {
    const auto red = static_cast<std::int32_t>((rgb >> 16) & 0xFFU);
    const auto green = static_cast<std::int32_t>((rgb >> 8) & 0xFFU);
    const auto blue = static_cast<std::int32_t>(rgb & 0xFFU);
    return 299 * red + 587 * green + 114 * blue;
}

// The middle grey, 128 on the scale 0 ... 255.
inline constexpr std::int32_t middle_grey_thousandths = 128000;

// The one rule by which a picture's colour becomes a logo dot: it prints when it is darker
// than the middle grey, its lightness below 128 (greys 0 ... 127 print, 128 ... 255 do not).
// Pure black (0x000000) prints and pure white (0xFFFFFF) does not, so the black and white
// pictures a logo is stored as keep every dot.
constexpr bool dot_prints(std::uint32_t rgb) {
    return lightness_thousandths(rgb) < middle_grey_thousandths;
}

// The width x height logo to write, taken from the top-left of a picture of picture_width x
// picture_height dots whose dot (x, y) has the colour rgb_at(x, y) (0xRRGGBB), each dot by
// dot_prints. Logo dots beyond the picture stay white; rgb_at is only called inside both.
logo_dots dots_from_picture(int width, int height, int picture_width, int picture_height,
                            const std::function<std::uint32_t(int x, int y)>& rgb_at);

// The dot numbers first_dot ... first_dot + count - 1 that lie within 0 ... total - 1, as
// [begin, end); begin == end when none does. Computed without overflow for any arguments.
struct dot_run {
    std::int64_t begin = 0;
    std::int64_t end = 0;
};
dot_run dots_within(std::int64_t total, std::int64_t first_dot, std::int64_t count);

// Calls paint(x, y, rgb) for each of the dots first_dot ... first_dot + count - 1 that lie in
// the picture, rgb being logo_black_rgb or logo_white_rgb: after unpack_logo_record, paint the
// dots it consumed; for the whole picture, paint 0 ... dot_count() - 1.
void paint_dots(const logo_dots& dots, std::int64_t first_dot, std::int64_t count,
                const std::function<void(int x, int y, std::uint32_t rgb)>& paint);

} // namespace kaltrix
