// The simulator's frame reader over whatever a client sends, in whatever pieces: it finds
// the frames a plain scan of the whole stream finds, whatever the pieces, each frame it
// accepts re-encodes to exactly the bytes it came in, and every byte is either part of a
// frame, counted as dropped, or still held.
//
// Input layout:
//   byte 0      the largest piece fed at once, less one (255: as much as the reader takes)
//   byte 1      seed of the piece sizes
//   the rest    the stream
#include "link/frame.h"
#include "relay-sim/sim_protocol.h"

#include "fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kaltrix;

using fuzz_support::check;

struct found_frame {
    std::size_t at;
    std::string payload;
};

struct scan_result {
    std::vector<found_frame> frames;
    std::uint64_t dropped = 0;
    std::size_t held = 0;
};

// The reader's rule over the whole stream at once: at a 0x01 whose length bytes both carry
// bit 7 and give at least 5, a frame of that length that ends in 0x05 and has "!" after the
// length is taken; any other 0x01, and every byte before a 0x01, is dropped. A frame not yet
// complete, or a start without its length bytes, is held.
scan_result scan(std::string_view s) {
    scan_result r;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t start = s.find(frame_start, pos);
        if (start == std::string_view::npos) {
            r.dropped += s.size() - pos;
            return r;
        }
        r.dropped += start - pos;
        pos = start;
        if (s.size() - pos < 3) {
            r.held = s.size() - pos;
            return r;
        }
        const auto b1 = static_cast<unsigned char>(s[pos + 1]);
        const auto b2 = static_cast<unsigned char>(s[pos + 2]);
        const std::size_t length = ((b2 & 0x7FU) << 7) | (b1 & 0x7FU);
        if ((b1 & 0x80U) == 0 || (b2 & 0x80U) == 0 || length < frame_overhead) {
            ++r.dropped;
            ++pos;
            continue;
        }
        if (s.size() - pos < length) {
            r.held = s.size() - pos;
            return r;
        }
        if (s[pos + 3] != frame_marker || s[pos + length - 1] != frame_end) {
            ++r.dropped;
            ++pos;
            continue;
        }
        r.frames.push_back({pos, std::string(s.substr(pos + payload_offset, length - 5))});
        pos += length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t largest = data[0] == 255 ? sim::frame_reader::capacity : data[0] + 1U;
    std::uint32_t random = data[1] * 2654435761U + 1;
    const std::string stream(reinterpret_cast<const char*>(data + 2), size - 2);

    sim::frame_reader reader;
    std::vector<std::string> payloads;
    std::string_view rest = stream;
    while (!rest.empty()) {
        random ^= random << 13;
        random ^= random >> 17;
        random ^= random << 5;
        std::size_t piece = std::min<std::size_t>(rest.size(), 1 + random % largest);
        while (piece > 0) {
            const std::size_t room = reader.room();
            check(room > 0, "room for more after every frame was taken");
            const std::size_t take = std::min(piece, room);
            const std::uint64_t dropped = reader.dropped();
            reader.feed(rest.substr(0, take));
            check(reader.dropped() == dropped, "what fits is taken");
            rest.remove_prefix(take);
            piece -= take;
            while (std::optional<std::string> p = reader.next_payload()) {
                payloads.push_back(std::move(*p));
            }
        }
    }

    const scan_result expected = scan(stream);
    check(payloads.size() == expected.frames.size(), "the frames of a scan of the whole stream");
    std::size_t framed = 0;
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        check(payloads[i] == expected.frames[i].payload, "the same payloads in the same order");
        const std::string again = build_frame(payloads[i]);
        check(stream.compare(expected.frames[i].at, again.size(), again) == 0,
              "a frame taken re-encodes to the bytes it came in");
        framed += again.size();
    }
    check(reader.dropped() == expected.dropped, "the bytes dropped as a scan drops them");
    const std::size_t held = sim::frame_reader::capacity - reader.room();
    check(held == expected.held, "the bytes held as a scan holds them");
    check(framed + reader.dropped() + held == stream.size(), "every byte accounted for");

    // More than there is room for: the excess is dropped and counted, the rest taken.
    const std::size_t room = reader.room();
    const std::uint64_t before = reader.dropped();
    reader.feed(std::string(room + 3, '\0'));
    check(reader.dropped() == before + 3, "the excess dropped and counted");
    check(reader.room() == 0, "a full reader has no room");
    while (reader.next_payload()) {
    }
    check(reader.room() > 0, "room again once the reader looked");
    return 0;
}
