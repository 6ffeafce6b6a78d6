/*
 * Checks the conversions between code page 1251 and UTF-8 in both directions. Single characters
 * are compared with what glibc's iconv gives for the same bytes, so the expected values do not
 * come from the converter under test. Input on which the two are meant to differ or which iconv
 * cannot judge, such as broken sequences, embedded NUL bytes and whole file texts, is checked
 * against tables and literals written out by hand. The tests share no state, and each opens its
 * own iconv handle where it needs one.
 */
#include "text/cp1251.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iconv.h>
#include <optional>
#include <string>

namespace {

// glibc's converter as the reference: nullopt where it refuses the input.
class iconv_ref {
public:
    // iconv_open takes the target encoding first, then the source. A failed open does not throw,
    // so ok() must be checked before convert() is called.
    iconv_ref(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~iconv_ref() {
        if (ok()) {
            iconv_close(cd_);
        }
    }
    // The object owns the handle; a copy would close it a second time.
    iconv_ref(const iconv_ref&) = delete;
    iconv_ref& operator=(const iconv_ref&) = delete;

    // iconv_open reports failure as -1 cast to iconv_t, not as a null pointer.
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Meant for one character at a time. Output longer than the 16-byte buffer would make iconv
    // fail, and that would look the same as a refused character.
    std::optional<std::string> convert(const std::string& in) {
        // A call without input puts the descriptor back in its initial state, so a conversion that
        // failed before cannot affect this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // iconv wants a pointer to non-const input and moves it forward, hence the copy.
        std::string src = in;
        char out[16] = {};
        char* inp = src.data();
        char* outp = out;
        std::size_t in_left = src.size();
        std::size_t out_left = sizeof out;
        if (iconv(cd_, &inp, &in_left, &outp, &out_left) == static_cast<std::size_t>(-1)) {
            return std::nullopt;
        }
        // The length comes from the space left, not from a terminator, so U+0000 gives a string of
        // one NUL byte instead of an empty one.
        return std::string(out, sizeof out - out_left);
    }

private:
    iconv_t cd_;
};

// Encodes without checking: the caller must leave out surrogates and values above 0x10FFFF. For
// U+0416 the two-byte branch gives 0xC0 | 0x10 = 0xD0, then 0x80 | 0x16 = 0x96.
std::string utf8_of(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

TEST(Cp1251, EveryByteMatchesIconvBothWays) {
    iconv_ref to_utf8("UTF-8", "CP1251");
    ASSERT_TRUE(to_utf8.ok());
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string byte(1, static_cast<char>(b));
        const std::string ours = kaltrix::cp1251_to_utf8(byte);
        const std::optional<std::string> ref = to_utf8.convert(byte);
        if (b == 0x98) {
            // Unassigned: glibc refuses it, we show the replacement character, and that
            // character has no way back.
            EXPECT_FALSE(ref.has_value());
            EXPECT_EQ(ours, "\xEF\xBF\xBD");
            EXPECT_EQ(kaltrix::utf8_to_cp1251(ours), "?");
            continue;
        }
        // Must be an ASSERT: it leaves the test before an empty optional is dereferenced below.
        ASSERT_TRUE(ref.has_value());
        EXPECT_EQ(ours, *ref);
        EXPECT_EQ(kaltrix::utf8_to_cp1251(*ref), byte);
    }
}

// The way back for every character of the Basic Multilingual Plane and a few beyond: what
// glibc cannot encode must become '?', everything else the byte glibc gives.
TEST(Cp1251, EveryCharacterMatchesIconvOnTheWayBack) {
    iconv_ref to_cp("CP1251", "UTF-8");
    ASSERT_TRUE(to_cp.ok());
    // Counts what the reference accepts. Without it, a reference that refused everything would
    // agree with a converter that always answers '?'.
    int encodable = 0;
    auto check = [&](char32_t c) {
        const std::string utf8 = utf8_of(c);
        const std::optional<std::string> ref = to_cp.convert(utf8);
        const std::string ours = kaltrix::utf8_to_cp1251(utf8);
        if (ref) {
            ++encodable;
            EXPECT_EQ(ours, *ref) << "U+" << std::hex << static_cast<unsigned>(c);
        } else {
            EXPECT_EQ(ours, "?") << "U+" << std::hex << static_cast<unsigned>(c);
        }
    };
    for (char32_t c = 0; c < 0x10000; ++c) {
        // Surrogates are not characters and have no valid UTF-8 form.
        if (c < 0xD800 || c > 0xDFFF) {
            check(c);
        }
    }
    // The first and the last code point beyond the plane, with an emoji between them; these take
    // the four-byte branch of utf8_of.
    for (char32_t c : {0x10000u, 0x1F600u, 0x10FFFFu}) {
        check(c);
    }
    EXPECT_EQ(encodable, 255); // every byte but 0x98
}

TEST(Cp1251, RussianText) {
    const std::string utf8 = "Таблица  товаров ёЁ №";
    const std::string cp = kaltrix::cp(utf8);
    EXPECT_EQ(cp, "\xD2\xE0\xE1\xEB\xE8\xF6\xE0  \xF2\xEE\xE2\xE0\xF0\xEE\xE2 \xB8\xA8 \xB9");
    EXPECT_EQ(kaltrix::cp1251_to_utf8(cp), utf8);
}

TEST(Cp1251, MalformedUtf8BecomesOneQuestionMarkPerBrokenSequence) {
    struct item {
        const char* name;
        std::string in;
        std::string out;
    };
    // A sequence that starts validly but breaks off costs one '?', however many bytes it had: E2
    // 84 gives "?". Bytes that cannot form a valid start cost one each: in ED A0 80 the A0 may not
    // follow ED, so all three count. The byte that breaks a sequence is read afresh: in D0 D0 90
    // the second D0 starts U+0410, which is 0xC0.
    const item cases[] = {
        {"lone continuation", "a\x80z", "a?z"},
        {"two continuations", "\x80\xBF", "??"},
        {"truncated two-byte at end", "a\xD0", "a?"},
        {"truncated three-byte at end", "\xE2\x84", "?"},
        {"lead followed by ascii", "\xD0z", "?z"},
        {"lead followed by lead", "\xD0\xD0\x90", "?\xC0"},
        {"overlong slash", "\xC0\xAF", "??"},
        {"overlong three-byte", "\xE0\x80\xAF", "???"},
        {"surrogate", "\xED\xA0\x80", "???"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"invalid lead F5", "\xF5\x80", "??"},
        {"invalid lead FF", "\xFF", "?"},
        {"truncated four-byte", "\xF0\x9F\x98", "?"},
        {"outside code page", "\xE4\xB8\xAD", "?"},
        {"emoji", "x\xF0\x9F\x98\x80y", "x?y"},
        {"replacement character", "\xEF\xBF\xBD", "?"},
        {"empty", "", ""},
    };
    for (const item& c : cases) {
        EXPECT_EQ(kaltrix::utf8_to_cp1251(c.in), c.out) << c.name;
    }
}

TEST(Cp1251, NulBytesSurviveBothWays) {
    // The explicit length keeps the text after the NUL; the literal alone would end at "a".
    const std::string s("a\0b", 3);
    EXPECT_EQ(kaltrix::cp1251_to_utf8(s), s);
    EXPECT_EQ(kaltrix::utf8_to_cp1251(s), s);
}

// A file's text as it came from an editor or a spreadsheet: what it reads as, and where a
// character that has no code page 1251 byte stands.
TEST(Cp1251, FileTextDecodesByItsEncoding) {
    using kaltrix::text_encoding;
    struct item {
        const char* name;
        std::string in;
        text_encoding encoding;
        // Whether a UTF-8 byte order mark was found; it does not appear in the decoded text.
        bool mark;
        std::string out; // the code page 1251 text; unused when refused
        // Counted from 1; 0 here and in the next two fields means nothing was refused.
        std::size_t line;
        // Counted in characters, not bytes: the two-byte letter before the emoji takes column 1,
        // so the emoji stands at column 2.
        std::size_t column;
        // The first character without a byte in the code page, or 0xFFFD where the UTF-8 itself is
        // broken.
        char32_t character;
    };
    // Text without a mark is UTF-8 only if it has non-ASCII characters and all of them are well
    // formed; plain ASCII reports cp1251. A mark settles the matter: a broken sequence after it is
    // refused, not read as 1251.
    const item cases[] = {
        {"1251 goods line", "101;\xD5\xEB\xE5\xE1;\r\n", text_encoding::cp1251, false,
         "101;\xD5\xEB\xE5\xE1;\r\n", 0, 0, 0},
        {"ASCII only", "1;2;\r\n", text_encoding::cp1251, false, "1;2;\r\n", 0, 0, 0},
        {"UTF-8 without mark", "101;\xD0\xA5\xD0\xBB\xD0\xB5\xD0\xB1;\n", text_encoding::utf8,
         false, "101;\xD5\xEB\xE5\xE1;\n", 0, 0, 0},
        {"UTF-8 with mark",
         "\xEF\xBB\xBF"
         "101;\xD0\xA5\xD0\xBB;\r\n",
         text_encoding::utf8, true, "101;\xD5\xEB;\r\n", 0, 0, 0},
        {"mark before ASCII",
         "\xEF\xBB\xBF"
         "1;",
         text_encoding::utf8, true, "1;", 0, 0, 0},
        {"three-byte characters of the code page", "\xE2\x84\x96 \xE2\x82\xAC;",
         text_encoding::utf8, false, "\xB9 \x88;", 0, 0, 0},
        // 0xC0 0xAF is no UTF-8: the file is 1251 ("Ам" would need a valid pair).
        {"1251 that looks half like UTF-8", "\xD0\xCF\xC0\xAF;", text_encoding::cp1251, false,
         "\xD0\xCF\xC0\xAF;", 0, 0, 0},
        {"outside code page on line 2", "1;\r\nab\xE4\xB8\xAD;\r\n", text_encoding::utf8, false, "",
         2, 3, 0x4E2D},
        {"emoji counted as one column", "\xD0\xAF\xF0\x9F\x98\x80x\xE2\x98\x83",
         text_encoding::utf8, false, "", 1, 2, 0x1F600},
        {"broken sequence after a mark",
         "\xEF\xBB\xBF"
         "a\nb\xD0",
         text_encoding::utf8, true, "", 2, 2, 0xFFFD},
    };
    for (const item& c : cases) {
        // The decoder rewrites its argument in place, so it gets a copy and c.in stays for the
        // comparison.
        std::string bytes = c.in;
        const kaltrix::file_text_decoding d = kaltrix::decode_file_text(bytes);
        EXPECT_EQ(d.encoding, c.encoding) << c.name;
        EXPECT_EQ(d.byte_order_mark, c.mark) << c.name;
        EXPECT_EQ(d.bad_line, c.line) << c.name;
        EXPECT_EQ(d.bad_column, c.column) << c.name;
        EXPECT_EQ(d.bad_character, c.character) << c.name;
        // A refused text stays as it came.
        EXPECT_EQ(bytes, d.ok() ? c.out : c.in) << c.name;
    }
}

// Every character of the code page comes back as its byte from UTF-8 and from 1251 alike.
TEST(Cp1251, FileTextOfEveryByteReadsTheSameInBothEncodings) {
    std::string all;
    for (int b = 0x20; b < 0x100; ++b) {
        // 0x98 is unassigned and would turn into U+FFFD in the UTF-8 text, which has no way back.
        if (b != 0x98) {
            all += static_cast<char>(b);
        }
    }
    std::string as_utf8 = kaltrix::cp1251_to_utf8(all);
    // Here 0x80 follows 0x7F, a continuation byte without a lead, so these bytes are not valid
    // UTF-8 and are read as 1251.
    std::string as_1251 = all;
    EXPECT_TRUE(kaltrix::decode_file_text(as_utf8).ok());
    EXPECT_TRUE(kaltrix::decode_file_text(as_1251).ok());
    EXPECT_EQ(as_utf8, all);
    EXPECT_EQ(as_1251, all);
}

} // namespace
