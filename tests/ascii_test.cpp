// needs:
// The ASCII helpers every protocol word goes through: only A-Z and ASCII white space change,
// every other byte (a UTF-8 letter, a byte above 0x7F) passes through as it is.
#include "ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A text in and the text the helper must give back.
struct TextRow {
    const char* name;
    std::string in;
    std::string want;
};

// The table covers the string overload of to_lower; the loop after it covers the one-character
// overload. In the "ŁÓDŹ" row only the D is an ASCII letter, so it alone changes. The NUL row
// gives an explicit length of 3, because a string made from the bare literal would end at the zero
// byte and test just "A".
TEST(Ascii, LowerTable) {
    const TextRow rows[] = {
        {"empty", "", ""},
        {"letters", "HTTPS://Example.COM", "https://example.com"},
        {"already lower", "trace", "trace"},
        {"digits and signs", "A-1_Z.9@", "a-1_z.9@"},
        {"only the ascii capital of a polish word", "ŁÓDŹ", "ŁÓdŹ"},
        {"latin-1 bytes untouched", "\xC0\xDE\xFF", "\xC0\xDE\xFF"},
        {"nul kept", std::string("A\0B", 3), std::string("a\0b", 3)},
        {"dll name", "CUBLAS64_12.DLL", "cublas64_12.dll"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ascii::to_lower(row.in), row.want);
    }
    // The counter is an int, since an eight-bit one could never reach 256 and the loop would not
    // end. Byte 65 ('A') must become 65 + 32 = 97 ('a'), while 91 ('[', just past 'Z') stays 91.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const char want = b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : c;
        EXPECT_EQ(ascii::to_lower(c), want) << "byte " << b;
    }
}

TEST(Ascii, CaseBlindEqualityTable) {
    struct Row {
        const char* name;
        const char* a;
        const char* b;
        bool equal;
    };
    // '[' (0x5B) and '{' (0x7B) differ in the same 0x20 bit as 'A' and 'a', so a comparison that
    // merely masks that bit would fail the last row.
    const Row rows[] = {
        {"both empty", "", "", true},
        {"header name", "Content-Length", "content-LENGTH", true},
        {"hex digests", "ABCdef01", "abcDEF01", true},
        {"other length", "abc", "abcd", false},
        {"other letter", "abc", "abd", false},
        {"polish letters differ by case", "Ż", "ż", false},
        {"same polish bytes", "żółw", "żółw", true},
        {"bracket is not a letter", "[", "{", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ascii::iequals(row.a, row.b), row.equal);
    }
}

TEST(Ascii, TrimTable) {
    const TextRow rows[] = {
        {"empty", "", ""},
        {"all space", " \t\r\n\v\f ", ""},
        {"both ends", "  \tinfo\r\n", "info"},
        {"inner space stays", " a b ", "a b"},
        {"nothing to drop", "x", "x"},
        {"no-break space is not ascii", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
        {"high bytes stay", "\x85x\xA0", "\x85x\xA0"},
        {"nul is not space", std::string(" \0 ", 3), std::string("\0", 1)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ascii::trim(row.in), row.want);
    }
}

}  // namespace
