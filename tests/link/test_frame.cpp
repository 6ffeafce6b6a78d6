/*
 * Pins down the byte layout of link frames, for building them as well as for taking answers apart.
 * A frame is 01, two length bytes, 21, the payload and 05, where the length counts the whole
 * frame. Records inside a payload are separated by the mark 80. The building tests follow that
 * order: make a frame, append records, then rewrite the length; the reading tests step through an
 * answer with record_length.
 */
#include "base/errors.h"
#include "link/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// "01 8D 80" -> bytes
std::string hex(const std::string& text) {
    std::string out;
    // Steps three characters at a time, so the input has to be two-digit bytes with exactly one
    // character between them.
    for (std::size_t i = 0; i < text.size(); i += 3) {
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    }
    return out;
}

TEST(Frame, WorkedExamples) {
    // The payload has 8 bytes and the frame adds 5, which makes 13 or 0D; with bit 7 set that is
    // 8D, and the high part 0 becomes 80.
    EXPECT_EQ(kaltrix::build_frame("R0;1;13;"), hex("01 8D 80 21 52 30 3B 31 3B 31 33 3B 05"));
    EXPECT_EQ(kaltrix::build_frame("W9;4;12;;X;"),
              hex("01 90 80 21 57 39 3B 34 3B 31 32 3B 3B 58 3B 05"));
    EXPECT_EQ(kaltrix::read_request_payload(0, 1, 13), "R0;1;13;");
    EXPECT_EQ(kaltrix::write_record_payload(9, 4, "12;;X;"), "W9;4;12;;X;");
}

TEST(Frame, ReadRequestLeavesOutNegativeCount) {
    // A negative count leaves its field empty but keeps the separator, while 0 is a real count and
    // is written out.
    EXPECT_EQ(kaltrix::read_request_payload(5, 1, -1), "R5;1;;");
    EXPECT_EQ(kaltrix::read_request_payload(136, 1, 0), "R136;1;0;");
}

TEST(Frame, LengthCodeRoundTrips) {
    struct item {
        int length;
        const char* bytes;
    };
    // The low seven bits come first and both bytes have bit 7 set: 1140 is 8 * 128 + 116, so 74
    // becomes F4 and 08 becomes 88.
    const item cases[] = {
        {5, "85 80"},    {127, "FF 80"},   {128, "80 81"},
        {1140, "F4 88"}, {16383, "FF FF"}, {0, "80 80"},
    };
    for (const item& c : cases) {
        SCOPED_TRACE(c.length);
        std::string frame = "\x01--!"s;
        kaltrix::encode_length(frame.data() + 1, c.length);
        EXPECT_EQ(frame.substr(1, 2), hex(c.bytes));
        EXPECT_EQ(kaltrix::decode_length(frame), c.length);
    }
}

TEST(Frame, DecodingIgnoresBitSeven) {
    EXPECT_EQ(kaltrix::decode_length(hex("01 05 00")), 5);
    EXPECT_EQ(kaltrix::decode_length(hex("01 85 80")), 5);
    // Without both length bytes there is nothing to decode, and -1 reports that.
    EXPECT_EQ(kaltrix::decode_length(hex("01 85")), -1);
    EXPECT_EQ(kaltrix::decode_length(""), -1);
}

TEST(Frame, LengthsWithoutCodeAreRefused) {
    char target[2] = {'a', 'b'};
    // Two groups of seven bits end at 16383. The check must come before the first write, which the
    // untouched target shows.
    EXPECT_THROW(kaltrix::encode_length(target, 16384), kaltrix::format_error);
    EXPECT_THROW(kaltrix::encode_length(target, -1), kaltrix::format_error);
    EXPECT_EQ(target[0], 'a');
    // With the 5 bytes around it, a payload of 16378 just reaches 16383; one more byte has no
    // code.
    EXPECT_EQ(kaltrix::build_frame(std::string(16378, 'x')).size(), 16383u);
    EXPECT_THROW(kaltrix::build_frame(std::string(16379, 'x')), kaltrix::format_error);
}

TEST(Frame, AppendedRecordsAreJoinedByOneMark) {
    std::string frame = kaltrix::build_frame("W0;1;a;");
    kaltrix::append_write_record(frame, "W0;2;b;");
    kaltrix::append_write_record(frame, "W0;3;;");
    // Each append puts the mark where 05 stood, then adds the record and a new 05. The length
    // bytes still say 12, the size of the first frame.
    EXPECT_EQ(frame, "\x01\x8C\x80!W0;1;a;\x80W0;2;b;\x80W0;3;;\x05"s);
    // The length is still the first record's until it is rewritten before sending.
    kaltrix::encode_length(frame.data() + 1, static_cast<int>(frame.size()));
    // 4 bytes of head, records of 7, 7 and 6, two marks and the end byte make 27.
    EXPECT_EQ(kaltrix::decode_length(frame), 27);

    std::string empty;
    EXPECT_THROW(kaltrix::append_write_record(empty, "W0;1;"), kaltrix::format_error);
    // Appending needs a closing 05 to replace, so a frame without one is refused just as an empty
    // string is.
    std::string unfinished = "\x01\x85\x80!"s;
    EXPECT_THROW(kaltrix::append_write_record(unfinished, "W0;1;"), kaltrix::format_error);
}

// Walks the records of a read answer from offset 4 the way the reader does.
std::vector<std::string> records_of(const std::string& answer) {
    std::vector<std::string> records;
    std::string_view rest = std::string_view(answer).substr(kaltrix::payload_offset);
    while (!rest.empty() && rest.front() != kaltrix::frame_end) {
        const kaltrix::record_scan scan = kaltrix::record_length(rest);
        records.emplace_back(rest.substr(0, scan.length));
        // An unterminated record takes up all that is left, so stepping one past it would run
        // beyond the view.
        if (!scan.terminated) {
            break;
        }
        // The extra 1 skips the mark that ends the record, which scan.length leaves out.
        rest.remove_prefix(scan.length + 1);
    }
    return records;
}

TEST(Frame, ReadAnswerRecords) {
    const std::string head = hex("01 8C 80 21");
    // In a run of marks only the last one separates; the earlier ones belong to the record, so
    // "ab" keeps one of its two.
    EXPECT_EQ(records_of(head + hex("61 62 80 80 63 64 80 05")),
              (std::vector<std::string>{hex("61 62 80"), hex("63 64")}));
    EXPECT_TRUE(records_of(head + hex("05")).empty());
    EXPECT_TRUE(records_of(head + hex("05 61 80")).empty());
    EXPECT_EQ(records_of(head + "0;1;a;\x80\x80\x80"s + "0;2;b;\x80\x05"s),
              (std::vector<std::string>{"0;1;a;\x80\x80"s, "0;2;b;"}));
}

TEST(Frame, RecordScanStopsAtEndOfData) {
    struct item {
        const char* name;
        std::string bytes;
        std::size_t length;
        bool terminated;
    };
    // Some literals are split because a hex escape swallows every hex digit after it, and "c"
    // would become part of the escape. The last case shows that 05 does not stop the scan, so the
    // caller has to test for it.
    const item cases[] = {
        {"end mark",
         "ab\x80"
         "cd",
         2, true},
        {"run of marks",
         "ab\x80\x80\x80"
         "c",
         4, true},
        {"no end mark", "0;1;abc", 7, false},
        {"empty data", "", 0, false},
        {"mark as last byte", "ab\x80", 2, true},
        {"run as last bytes", "ab\x80\x80", 3, true},
        {"mark first", "\x80x", 0, true},
        {"end byte is no mark", "ab\x05", 3, false},
    };
    for (const item& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of exactly the bytes, so that ASan sees any read past them.
        const std::vector<char> exact(c.bytes.begin(), c.bytes.end());
        const kaltrix::record_scan scan =
            kaltrix::record_length(std::string_view(exact.data(), exact.size()));
        EXPECT_EQ(scan.length, c.length);
        EXPECT_EQ(scan.terminated, c.terminated);
    }
}

TEST(Frame, CountSeparatorsStopsAtEndMark) {
    struct item {
        const char* name;
        std::string bytes;
        int count;
    };
    // Counting ends at the first mark, even within a run, so "a;" followed by two marks gives 1.
    const item cases[] = {
        {"worked example", "0;1;12;;X;\x80", 5},
        {"separator after the mark", "0;1;12;;X;\x80;;", 5},
        {"next record not counted",
         "0;1;\x80"
         "0;2;\x80",
         2},
        {"no end mark", "0;1;12", 2},
        {"run of marks ends the record", "a;\x80\x80;b;", 1},
        {"empty", "", 0},
    };
    for (const item& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<char> exact(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(kaltrix::count_separators(std::string_view(exact.data(), exact.size())), c.count);
    }
}

} // namespace
