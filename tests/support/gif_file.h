#pragma once
// GIF pictures made byte by byte, since Qt reads GIF but cannot write it: one image of up to
// 256 palette colours, its LZW codes all literals of 9 bits (a clear code before every 128
// keeps the code size from growing), which every GIF reader takes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kaltrix::test {

// A width x height GIF89a whose dot (x, y) has the colour palette[index(x, y)] (0xRRGGBB).
std::string gif_file(int width, int height, const std::vector<std::uint32_t>& palette,
                     const std::function<int(int x, int y)>& index);

} // namespace kaltrix::test
