// What counts as a binary file: a zero byte among the first 8 KiB, unless a UTF-16 mark begins the file.
#include "engine/encoding/BinaryCheck.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

// Runs a table of byte strings through CBinaryCheck::IsBinary and compares each answer with the
// expected one, covering both sides of the 8 KiB limit and files with and without a mark.
TEST(BinaryCheck, AZeroInTheFirst8KiBMakesAFileBinary)
{
    const std::string text = Repeat("plain text ", 1200);  // 13,200 bytes
    // Overwrites a byte rather than inserting one, and nAt counts from the start of the file, mark
    // included: With(3, "\xFF\xFE") zeroes the second byte of the text.
    auto With = [&](size_t nAt, const std::string& start = "") {
        std::string s = start + text;
        s[nAt] = '\0';
        return s;
    };
    // Literals holding zeros are given with their length, since a std::string built from a bare
    // literal would end at the first zero.
    const struct {
        const char* name;
        std::string bytes;
        bool bBinary;
    } cases[] = {
        {"text", text, false},
        {"empty", "", false},
        {"a zero first", With(0), true},
        {"a zero at 8,191", With(8191), true},
        {"a zero at 8,192", With(8192), false},
        {"a file of 8,192 bytes ending in a zero", With(8191).substr(0, 8192), true},
        {"a one-byte file of a zero", std::string(1, '\0'), true},
        {"PNG", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), true},
        {"UTF-16 LE with its mark", With(3, "\xFF\xFE"), false},
        {"UTF-16 BE with its mark", With(2, "\xFE\xFF"), false},
        {"UTF-16 LE without a mark", std::string("a\0b\0", 4), true},
        {"UTF-8 with its mark and a zero", With(10, "\xEF\xBB\xBF"), true},
        {"a lone FF", With(5, "\xFF"), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.bBinary, CBinaryCheck::IsBinary(c.bytes.data(), c.bytes.size())) << c.name;
}
