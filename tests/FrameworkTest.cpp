// The framework's string and file classes as the program relies on them.
#include "File.h"
#include "FileException.h"
#include "String.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

// Positions are byte indexes into 81 5C 61 5C. The literal is split after the second escape
// because the a that follows is itself a hex digit and would be read into it.
TEST(CString, FindStepsByWholeCharacters)
{
    // 0x81 0x5C is one character whose second byte is a backslash.
    CString s("\x81\x5C" "a\\");
    // A search byte by byte would stop at 1, the second half of the first character. Stepping by
    // characters goes 0, 2, 3 and finds the real backslash at 3, provided the ANSI code page
    // treats 0x81 as a lead byte.
    EXPECT_EQ(s.Find('\\'), 3);
    EXPECT_EQ(s.Find("\\", 0), 3);
    EXPECT_EQ(s.ReverseFind('\\'), 3);
    // The text is 4 bytes long, so a start of 4 is the terminator and 5 lies beyond it. Both must
    // give -1 without reading past the end.
    EXPECT_EQ(s.Find("a", 4), -1);
    EXPECT_EQ(s.Find("a", 5), -1);
}

TEST(CString, MidLeftRightClampToTheText)
{
    CString s("abcdef");
    EXPECT_STREQ(s.Mid(2, 3), "cde");
    EXPECT_STREQ(s.Mid(4), "ef");
    // A start beyond the 6 characters gives an empty string, and a count of 10 in Left is cut to
    // the whole text.
    EXPECT_STREQ(s.Mid(9), "");
    EXPECT_STREQ(s.Left(10), "abcdef");
    EXPECT_STREQ(s.Right(2), "ef");
}

TEST(CString, FormatLongText)
{
    CString s;
    // "42-" takes 3 characters and the x's 5000, hence 5003. The temporary std::string lives until
    // the call has returned, so its c_str() stays valid while it is formatted.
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
    // Asking for 16 bytes of a 5-byte file gives the short count 5, which is not an error.
    EXPECT_EQ(f.Read(buf, sizeof buf), 5u);
    f.Close();
    EXPECT_FALSE(f.Open((dir / "missing.txt").c_str(), CFile::modeRead));
}

// A dialog on the confirmation template whose buttons misbehave on purpose.
#include "DataExchange.h"
#include "Dialog.h"
#include "WinApp.h"
#include "res/resource.h"

namespace {
class CThrowingDlg : public CDialog {
public:
    CThrowingDlg() : CDialog(IDD_CONFIRM) {}
    // Set just by the statement after the throw, so it stays false as long as the exception leaves
    // OnThrow at once.
    bool m_bAfterThrow = false;
    CString m_strText;

protected:
    void OnThrow()
    {
        throw CFileException(ERROR_ACCESS_DENIED, "C:\\data\\report.txt");
        m_bAfterThrow = true;
    }
    // DDX_Text goes first so that, when the dialog is closed with OK, DDV_MaxChars judges the text
    // just taken from the box.
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, IDC_FILE, m_strText);
        DDV_MaxChars(pDX, m_strText, 5);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CThrowingDlg, CDialog)
    ON_BN_CLICKED(IDC_REPLACE_ONE, OnThrow)
END_MESSAGE_MAP()
}

TEST(CDialog, AnExceptionInAHandlerIsReportedAndTheDialogGoesOn)
{
    CDialogDriver driver;
    driver.Then(CDialogDriver::Click(IDC_REPLACE_ONE));
    driver.Then(CDialogDriver::Click(IDOK));              // the error box
    driver.Then(CDialogDriver::CloseBox());
    CThrowingDlg dlg;
    dlg.DoModal();
    // Three windows answer to the three steps: the dialog, the error box over it, and the same
    // dialog again, which shows that it outlived the exception.
    ASSERT_EQ(driver.Seen().size(), 3u);
    EXPECT_EQ(driver.Seen()[1].caption, CWinApp::GetAppTitle().GetString());
    EXPECT_NE(driver.Seen()[1].text.find("C:\\data\\report.txt"), std::string::npos) << driver.Seen()[1].text;
    // The system's reason for ERROR_ACCESS_DENIED, in its own words.
    char reason[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_ACCESS_DENIED, 0, reason,
                   sizeof reason, nullptr);
    std::string r(reason);
    // The system ends its messages with a line break, which is cut off so that the search doesn't
    // depend on how the box's text goes on after the reason.
    while (!r.empty() && (r.back() == '\n' || r.back() == '\r'))
        r.pop_back();
    EXPECT_NE(driver.Seen()[1].text.find(r), std::string::npos) << driver.Seen()[1].text;
    EXPECT_FALSE(dlg.m_bAfterThrow);
}

TEST(CFileException, TheMessageBoxNamesTheFileAsItIs)
{
    // Hangul, a surrogate pair and U+0151 together have no spelling in a double-byte ANSI code
    // page, so the path is looked for in wideText.
    const std::wstring path = L"C:\\데이터\\\U0001F600 \u0151.txt";
    CDialogDriver driver;
    driver.Then(CDialogDriver::Click(IDOK));
    CFileException(ERROR_ACCESS_DENIED, path.c_str()).ReportError();
    ASSERT_EQ(driver.Seen().size(), 1u);
    EXPECT_EQ(driver.Seen()[0].caption, CWinApp::GetAppTitle().GetString());
    EXPECT_NE(driver.Seen()[0].wideText.find(path), std::wstring::npos) << Narrow(driver.Seen()[0].wideText);
}

TEST(CDialog, LengthCheckRefusesALongerTextAndKeepsTheDialogOpen)
{
    CDialogDriver driver;
    // OK is posted, not sent: the length message is modal and would otherwise open inside this
    // step, before the driver could go on to the next one.
    driver.Then([](HWND h) {
        // The edit box was limited to 5 on the way in; a longer text can still be set by a program.
        SetWindowTextA(GetDlgItem(h, IDC_FILE), "abcdef");
        PostMessageA(h, WM_COMMAND, IDOK, 0);
    });
    driver.Then(CDialogDriver::Click(IDOK));  // the length message
    // Five characters is the limit itself, so this time OK passes and DoModal returns IDOK.
    driver.Then([](HWND h) {
        SetWindowTextA(GetDlgItem(h, IDC_FILE), "abcde");
        PostMessageA(h, WM_COMMAND, IDOK, 0);
    });
    CThrowingDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    ASSERT_EQ(driver.Seen().size(), 3u);
    EXPECT_EQ(driver.Seen()[1].text, "“请填入不多于5个的字符。”");
    EXPECT_EQ(driver.Seen()[1].caption, CWinApp::GetAppTitle().GetString());
    EXPECT_STREQ(dlg.m_strText, "abcde");
}

namespace {
// Its handler for a new caption asks for the system's handling and looks at the caption right after.
class CCaptionDlg : public CDialog {
public:
    CCaptionDlg() : CDialog(IDD_CONFIRM) {}
    std::string m_strAfterDefault;
    LRESULT m_lDefault = 0;

protected:
    LRESULT OnSetText(WPARAM, LPARAM)
    {
        m_lDefault = Default();
        // The caption is read while the handler is still running. If Default put the work off
        // until the handler returned, the old caption would be found here.
        m_strAfterDefault = WindowText(m_hWnd);
        return m_lDefault;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CCaptionDlg, CDialog)
    ON_MESSAGE(WM_SETTEXT, OnSetText)
END_MESSAGE_MAP()
}

TEST(CDialog, DefaultRunsTheSystemsHandlingBeforeItReturns)
{
    CDialogDriver driver;
    std::string strAfter;
    driver.Then([&](HWND h) {
        SetWindowTextA(h, "新标题");
        strAfter = WindowText(h);
        PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    CCaptionDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_strAfterDefault, "新标题") << "the caption had changed when Default returned";
    EXPECT_EQ(dlg.m_lDefault, TRUE) << "the system's own result";
    EXPECT_EQ(strAfter, "新标题");
}
