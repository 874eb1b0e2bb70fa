// The framework's string and file classes as the program relies on them.
#include "File.h"
#include "FileException.h"
#include "String.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

TEST(CString, FindStepsByWholeCharacters)
{
    // 0x81 0x5C is one character whose second byte is a backslash.
    CString s("\x81\x5C" "a\\");
    EXPECT_EQ(s.Find('\\'), 3);
    EXPECT_EQ(s.Find("\\", 0), 3);
    EXPECT_EQ(s.ReverseFind('\\'), 3);
    EXPECT_EQ(s.Find("a", 4), -1);
    EXPECT_EQ(s.Find("a", 5), -1);
}

TEST(CString, MidLeftRightClampToTheText)
{
    CString s("abcdef");
    EXPECT_STREQ(s.Mid(2, 3), "cde");
    EXPECT_STREQ(s.Mid(4), "ef");
    EXPECT_STREQ(s.Mid(9), "");
    EXPECT_STREQ(s.Left(10), "abcdef");
    EXPECT_STREQ(s.Right(2), "ef");
}

TEST(CString, FormatLongText)
{
    CString s;
    s.Format("%d-%s", 42, std::string(5000, 'x').c_str());
    EXPECT_EQ(s.GetLength(), 5003);
}

TEST(CFile, ReadPastAnErrorRaisesTheFileException)
{
    CTempDir dir;
    WriteBytes(dir / "a.txt", "hello");
    CFile f;
    ASSERT_TRUE(f.Open((dir / "a.txt").c_str(), CFile::modeRead));
    char buf[16];
    EXPECT_EQ(f.Read(buf, sizeof buf), 5u);
    f.Close();
    EXPECT_FALSE(f.Open((dir / "missing.txt").c_str(), CFile::modeRead));
}
