// Random files, texts and answers through the real engine and its real dialogs, checked byte for byte
// against a plain model of what the engine must do, in code page 936, UTF-8 and UTF-16; and the file
// layer made to fail underneath it.
//
// MQ_RELIABILITY_SEED, MQ_RELIABILITY_CASES and MQ_RELIABILITY_FIRST choose another seed, a longer run,
// or one case to repeat (a failure prints the line that repeats it).
#include "engine/ConfirmDlg.h"
#include "engine/ReplaceEngine.h"
#include "File.h"
#include "FileException.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

namespace {
using Driver = CDialogDriver;
const size_t SLICE = CReplaceEngine::READ_CHUNK_SIZE;
const size_t WINDOW = CReplaceEngine::CONTEXT_LENGTH;
const size_t READ_WINDOW = CReplaceEngine::READ_WINDOW_SIZE;
const size_t READ_AHEAD = 2 * READ_WINDOW;  // read before anything is decided
const size_t SLICE16 = 65524;               // the zero rule's slices in UTF-16
const uint64_t NO_FAULT = UINT64_MAX;
const unsigned long long DEFAULT_SEED = 20240605;
const int DEFAULT_CASES = 600;  // every third in UTF-8 or UTF-16

const char REMARK_DONE[] = "替换成功";
const char REMARK_CANNOT_WRITE[] = "不能写入文件";
const char REMARK_NOTHING[] = "没有替换";
const char REMARK_CANNOT_OPEN[] = "不能打开文件";
// What the caller leaves in the counts and the remark; a declined file must not touch them.
const int UNSET_FOUND = -7001;
const int UNSET_REPLACED = -7002;
const char UNSET_REMARK[] = "(unset)";

unsigned long long EnvNumber(const char* name, unsigned long long fallback)
{
    const char* s = getenv(name);
    return s && *s ? strtoull(s, nullptr, 10) : fallback;
}

bool IsLead(char c)
{
    return IsDBCSLeadByte(static_cast<BYTE>(c)) != FALSE;
}

// Bytes as a person can read them in a log: printable ASCII as it is, the rest as \xHH.
std::string Escape(const std::string& s, size_t nMax = 400)
{
    std::string out;
    char buf[8];
    for (size_t i = 0; i < s.size() && i < nMax; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    if (s.size() > nMax)
        out += "...(" + std::to_string(s.size()) + " bytes)";
    return out;
}

std::string EscapeWide(const std::wstring& w, size_t nMax = 200)
{
    std::string out;
    char buf[12];
    for (size_t i = 0; i < w.size() && i < nMax; ++i) {
        if (w[i] >= 0x20 && w[i] < 0x7F && w[i] != L'\\') {
            out += static_cast<char>(w[i]);
        } else {
            snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(w[i]));
            out += buf;
        }
    }
    return out;
}

// Whether code page 936 lacks a character of w.
bool Lacks936(const std::wstring& w)
{
    BOOL bDefault = FALSE;
    if (!w.empty())
        WideCharToMultiByte(936, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, &bDefault);
    return bDefault != FALSE;
}

// A text as an edit control gives it back: through the wide characters it keeps, and back to the code page.
std::string Shown(const std::string& s)
{
    if (s.empty())
        return s;
    const int nWide = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(nWide, L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), &w[0], nWide);
    const int n = WideCharToMultiByte(CP_ACP, 0, w.data(), nWide, nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_ACP, 0, w.data(), nWide, &out[0], n, nullptr, nullptr);
    return out;
}

// ---------------------------------------------------------------------------------------------------
// The answers a user gives, and how the test gives them.

struct Answer {
    int code;
    int way;  // which of the ways to give that code
};

const char* AnswerName(const Answer& a)
{
    switch (a.code) {
    case DECISION_NEXT: return a.way ? "Next(Enter)" : "Next(button)";
    case DECISION_REPLACE: return "Replace";
    case DECISION_REPLACE_ALL: return "ReplaceAll";
    case DECISION_CANCEL: return a.way == 0 ? "Cancel(button)" : a.way == 1 ? "Cancel(Esc)" : "Cancel(close box)";
    default: return "CancelAll";
    }
}

Driver::Action ActionOf(const Answer& a)
{
    switch (a.code) {
    case DECISION_NEXT: return a.way ? Driver::Key(VK_RETURN) : Driver::Click(1020);
    case DECISION_REPLACE: return Driver::Click(1021);
    case DECISION_REPLACE_ALL: return Driver::Click(1022);
    case DECISION_CANCEL:
        return a.way == 0 ? Driver::Click(1023) : a.way == 1 ? Driver::Key(VK_ESCAPE) : Driver::CloseBox();
    default: return Driver::Click(1024);
    }
}

// ---------------------------------------------------------------------------------------------------
// The model: the whole file in memory, stepped through by whole characters from its first byte.

struct DialogTexts {
    std::string file;
    std::string findContext;     // the file's bytes
    std::string replaceContext;
    std::wstring findWide;       // as the characters they are
    std::wstring replaceWide;
    bool bAnsi;                  // a code page 936 file, which an ANSI read of the box gives back whole
};

// ---------------------------------------------------------------------------------------------------
// Encodings, the plain way: the whole file decoded from its first byte, no windows, no history.

enum Encoding { ENC_936, ENC_UTF8, ENC_UTF16LE, ENC_UTF16BE };

const char* EncodingName(Encoding e)
{
    switch (e) {
    case ENC_UTF8: return "UTF-8";
    case ENC_UTF16LE: return "UTF-16 LE";
    case ENC_UTF16BE: return "UTF-16 BE";
    default: return "936";
    }
}

bool IsContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The length of the sequence a byte begins by its high bits; 0 for a byte that begins none.
size_t SequenceLength(char ch)
{
    const unsigned c = static_cast<unsigned char>(ch);
    return c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
}

// Decodes the well-formed character at i: its length, or 0 when the bytes there are no character.
// failAt: the first byte after which no well-formed character can come of them (every code point the
// bytes so far can still lead to is overlong, a surrogate or above U+10FFFF); npos when only the end of
// the bytes shows it.
size_t DecodeAt(const std::string& b, size_t i, size_t& failAt)
{
    static const unsigned LEAST[] = {0, 0, 0x80, 0x800, 0x10000};
    const size_t len = SequenceLength(b[i]);
    failAt = i;
    if (len == 0)
        return 0;
    unsigned cp = static_cast<unsigned char>(b[i]) & (0xFF >> (len + 1));
    for (size_t k = 0; k < len; ++k) {
        if (k > 0) {
            if (i + k >= b.size()) {
                failAt = std::string::npos;
                return 0;
            }
            if (!IsContinuation(b[i + k])) {
                failAt = i + k;
                return 0;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(b[i + k]) & 0x3F);
        }
        const unsigned shift = 6 * static_cast<unsigned>(len - 1 - k);
        const unsigned lo = cp << shift, hi = lo | ((1u << shift) - 1);
        if (hi < LEAST[len] || lo > 0x10FFFF || (lo >= 0xD800 && hi <= 0xDFFF)) {
            failAt = i + k;
            return 0;
        }
    }
    return len;
}

// Whether the whole file is well-formed UTF-8 with a byte of 0x80 or above, and the first byte at which
// that is no longer possible (npos when none is).
bool JudgeUtf8(const std::string& b, size_t& failAt)
{
    bool bHigh = false;
    failAt = std::string::npos;
    for (size_t i = 0; i < b.size();) {
        bHigh = bHigh || static_cast<unsigned char>(b[i]) >= 0x80;
        const size_t len = DecodeAt(b, i, failAt);
        if (len == 0)
            return false;
        i += len;
    }
    return bHigh;
}

wchar_t UnitAt(const std::string& b, size_t i, Encoding e)
{
    const unsigned lo = static_cast<unsigned char>(b[i]), hi = static_cast<unsigned char>(b[i + 1]);
    return static_cast<wchar_t>(e == ENC_UTF16BE ? (lo << 8) | hi : lo | (hi << 8));
}

bool IsHighSurrogate(wchar_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

bool IsLowSurrogate(wchar_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

std::string EncodeUtf8(const std::wstring& w)
{
    std::string s;
    for (size_t i = 0; i < w.size(); ++i) {
        unsigned cp = w[i];
        if (IsHighSurrogate(w[i]) && i + 1 < w.size() && IsLowSurrogate(w[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        }
        s += Utf8Of(cp);
    }
    return s;
}

std::string EncodeUtf16(const std::wstring& w, Encoding e)
{
    std::string s;
    for (wchar_t u : w) {
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        s += e == ENC_UTF16BE ? hi : lo;
        s += e == ENC_UTF16BE ? lo : hi;
    }
    return s;
}

std::wstring WideOf(const std::string& s, UINT nCodePage)
{
    if (s.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(nCodePage, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(nCodePage, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

// Text typed in code page 936, as the bytes of a file in e.
std::string Typed(const std::string& s, Encoding e)
{
    if (e == ENC_936)
        return s;
    const std::wstring w = WideOf(s, 936);
    return e == ENC_UTF8 ? EncodeUtf8(w) : EncodeUtf16(w, e);
}

// Bytes of a file in e as the characters they are.
std::wstring Shown(const std::string& s, Encoding e)
{
    if (e == ENC_936)
        return WideOf(s, CP_ACP);
    if (e == ENC_UTF8)
        return WideOf(s, CP_UTF8);
    std::wstring w;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        w += UnitAt(s, i, e);
    return w;
}

// How far a file is read before anything in it is asked: what the search reads ahead, and for a file
// with no mark that is longer than that, on to the window that shows it is no UTF-8, or to its end.
size_t ReadBeforeAsking(const std::string& b)
{
    const size_t n = b.size();
    if (n <= READ_AHEAD)
        return n;
    size_t failAt;
    JudgeUtf8(b, failAt);
    const bool bMarked = b.compare(0, 3, "\xEF\xBB\xBF") == 0 || b.compare(0, 2, "\xFF\xFE") == 0 ||
                         b.compare(0, 2, "\xFE\xFF") == 0;
    if (bMarked || failAt < READ_AHEAD)
        return READ_AHEAD;
    return failAt == std::string::npos ? n : std::min(n, (failAt / READ_WINDOW + 1) * READ_WINDOW);
}

// What the model reads a file as: its encoding and mark, where a match may begin a character, and where
// a zero is.
struct Layout {
    Encoding enc = ENC_936;
    size_t mark = 0;
    size_t slice = SLICE;
    std::vector<char> start;   // a character the search may match begins here
    std::vector<char> inside;  // the byte lies inside a character that began before it
    std::vector<char> zero;    // a zero byte, or in UTF-16 a zero unit, begins here
};

Layout LayOut(const std::string& b)
{
    Layout l;
    const size_t n = b.size();
    if (b.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        l.enc = ENC_UTF8, l.mark = 3;
    } else if (b.compare(0, 2, "\xFF\xFE") == 0) {
        l.enc = ENC_UTF16LE, l.mark = 2;
    } else if (b.compare(0, 2, "\xFE\xFF") == 0) {
        l.enc = ENC_UTF16BE, l.mark = 2;
    } else {
        size_t failAt;
        l.enc = JudgeUtf8(b, failAt) ? ENC_UTF8 : ENC_936;
    }
    l.start.assign(n + 1, 0);
    l.inside.assign(n + 1, 0);
    l.zero.assign(n + 1, 0);
    switch (l.enc) {
    case ENC_936:
        for (size_t c = 0; c < n; c += IsLead(b[c]) ? 2 : 1) {
            l.start[c] = 1;
            if (IsLead(b[c]) && c + 1 < n)
                l.inside[c + 1] = 1;
        }
        for (size_t i = 0; i < n; ++i)
            l.zero[i] = b[i] == '\0';
        break;
    case ENC_UTF8:
        // An ill-formed byte begins no character the search may match, and is inside none.
        for (size_t i = l.mark; i < n;) {
            size_t failAt;
            const size_t len = DecodeAt(b, i, failAt);
            if (len == 0) {
                ++i;
                continue;
            }
            l.start[i] = 1;
            for (size_t k = 1; k < len; ++k)
                l.inside[i + k] = 1;
            i += len;
        }
        for (size_t i = 0; i < n; ++i)
            l.zero[i] = b[i] == '\0';
        break;
    default:
        l.slice = SLICE16;
        for (size_t i = 0; i + 1 < n; i += 2) {
            const wchar_t u = UnitAt(b, i, l.enc);
            const bool bSecondHalf = IsLowSurrogate(u) && i >= 2 && IsHighSurrogate(UnitAt(b, i - 2, l.enc));
            l.start[i] = i >= l.mark && !bSecondHalf;
            l.inside[i] = bSecondHalf;
            l.inside[i + 1] = 1;
            l.zero[i] = u == 0;
        }
        if (n % 2)
            l.inside[n - 1] = 1;
        break;
    }
    return l;
}

// Where the before-text of an occurrence at c begins, from the window's first byte from: a character it
// cuts is left out, then all before its last line feed.
size_t TrimBefore(const std::string& b, const Layout& l, size_t from, size_t c)
{
    switch (l.enc) {
    case ENC_936:
        if (!l.start[from])
            ++from;
        for (size_t i = c; i-- > from;)
            if (b[i] == '\n' && l.start[i])
                return i;
        return from;
    case ENC_UTF8:
        // Continuation bytes at the front belong to a character begun before the window, or to none.
        for (int k = 0; k < 3 && from < c && IsContinuation(b[from]); ++k)
            ++from;
        for (size_t i = c; i-- > from;)
            if (b[i] == '\n')
                return i;
        return from;
    default:
        // A surrogate that ends a pair, or none, is no character the window can begin with.
        if (from + 2 <= c && IsLowSurrogate(UnitAt(b, from, l.enc)))
            from += 2;
        for (size_t i = c; i >= from + 2; i -= 2)
            if (UnitAt(b, i - 2, l.enc) == L'\n')
                return i - 2;
        return from;
    }
}

// Where the after-text [a0, a1) ends: before a character a1 cuts, and before its first CR LF.
size_t TrimAfter(const std::string& b, const Layout& l, size_t a0, size_t a1)
{
    switch (l.enc) {
    case ENC_936: {
        size_t last = a0;
        for (size_t i = a0; i < a1; ++i)
            if (l.start[i])
                last = i;
        if (a1 > a0 && last + (IsLead(b[last]) ? 2 : 1) > a1)
            a1 = last;
        for (size_t i = a0; i + 1 < a1; ++i)
            if (l.start[i] && b[i] == '\r' && b[i + 1] == '\n')
                return i;
        return a1;
    }
    case ENC_UTF8:
        for (size_t k = 1; k <= 3 && k <= a1 - a0; ++k) {
            if (!IsContinuation(b[a1 - k])) {
                if (SequenceLength(b[a1 - k]) > k)
                    a1 -= k;
                break;
            }
        }
        for (size_t i = a0; i + 1 < a1; ++i)
            if (b[i] == '\r' && b[i + 1] == '\n')
                return i;
        return a1;
    default:
        a1 = a0 + ((a1 - a0) & ~static_cast<size_t>(1));
        if (a1 >= a0 + 2 && IsHighSurrogate(UnitAt(b, a1 - 2, l.enc)))
            a1 -= 2;
        for (size_t i = a0; i + 4 <= a1; i += 2)
            if (UnitAt(b, i, l.enc) == L'\r' && UnitAt(b, i + 2, l.enc) == L'\n')
                return i;
        return a1;
    }
}

struct FileResult {
    bool raised = false;   // a CFileException came out of the call
    DWORD dwError = 0;
    bool result = false;
    int found = UNSET_FOUND;
    int replaced = UNSET_REPLACED;
    std::string remark = UNSET_REMARK;
    std::string after;     // the file's bytes after the call
    bool rewritten = false;
    std::vector<DialogTexts> dialogs;
    // How hard the file tried the engine.
    int nStraddling = 0;       // occurrences across a read boundary
    int nTrailRefused = 0;     // byte matches that begin on a trail byte
    int nZeroRefused = 0;      // byte matches in bytes the zero-byte rule hides
    Encoding encoding = ENC_936;  // what the file was read as
};

class Model {
public:
    int m_nDecision = DECISION_NEXT;

    // bytes is null for a file that is not there. ask gives the answer to each dialog.
    // bWritable: whether the rewrite can be put in place. nReadFault: the byte a read fails at.
    //
    // Reads come in windows: when the search reaches window k, the file is read up to the end of window
    // k + 1, so a read fault is met before the first question about an occurrence in the window before
    // the fault's, or at the end of the search, or when the rest of the file is copied after Cancel all.
    //
    // A file with no mark that is longer than the bytes read ahead is read once more before anything is
    // asked, from there on window by window up to the one that shows it is not UTF-8, or to its end.
    FileResult Process(const std::string& path, const std::string* bytes, const std::string& typedFind,
                       const std::string& typedReplace, bool bWritable, uint64_t nReadFault,
                       const std::function<Answer()>& ask)
    {
        FileResult r;
        if (m_nDecision == DECISION_CANCEL_ALL) {
            if (bytes)
                r.after = *bytes;
            return r;
        }
        r.found = r.replaced = 0;
        if (!bytes) {
            r.remark = REMARK_CANNOT_OPEN;
            return r;
        }
        const std::string& b = *bytes;
        const Layout lay = LayOut(b);
        r.encoding = lay.enc;
        const std::string find = Typed(typedFind, lay.enc), replace = Typed(typedReplace, lay.enc);
        const size_t n = b.size(), m = find.size();
        const std::vector<char>& start = lay.start;

        // In each slice, the bytes from its first zero on are not searched; nor is the mark.
        std::vector<char> live(n, 0);
        for (size_t s = 0; s < n; s += lay.slice) {
            bool zero = false;
            for (size_t i = s; i < n && i < s + lay.slice; ++i) {
                zero = zero || lay.zero[i];
                live[i] = !zero && i >= lay.mark;
            }
        }
        // The searchable run each searchable byte lies in: [runStart, runEnd).
        std::vector<size_t> runStart(n, 0), runEnd(n, 0);
        for (size_t i = 0; i < n; ++i)
            runStart[i] = live[i] && i > 0 && live[i - 1] ? runStart[i - 1] : i;
        for (size_t i = n; i-- > 0;)
            runEnd[i] = live[i] && i + 1 < n && live[i + 1] ? runEnd[i + 1] : i + 1;

        // The read fault raised: the file stays as it was, and the dialogs asked so far stand.
        auto Raised = [&] {
            r.raised = true;
            r.result = false;
            r.found = UNSET_FOUND;
            r.replaced = UNSET_REPLACED;
            r.remark = UNSET_REMARK;
            r.after = b;
            return r;
        };
        if (nReadFault < ReadBeforeAsking(b))
            return Raised();
        std::string out;
        size_t copied = 0, resume = 0;
        bool bCancelledAll = false;
        for (size_t c = 0; c < n; ++c) {
            if (c < resume || c + m > n || b.compare(c, m, find) != 0)
                continue;
            if (!start[c] || lay.inside[c + m]) {
                ++r.nTrailRefused;
                continue;
            }
            if (!live[c] || c + m > runEnd[c]) {
                ++r.nZeroRefused;
                continue;
            }
            if (nReadFault < (c / READ_WINDOW + 2) * READ_WINDOW)
                return Raised();
            ++r.found;
            if (c / SLICE != (c + m - 1) / SLICE)
                ++r.nStraddling;
            if (m_nDecision != DECISION_REPLACE_ALL) {
                const size_t from = TrimBefore(b, lay, std::max(runStart[c], c >= WINDOW ? c - WINDOW : 0), c);
                const std::string before = b.substr(from, c - from);
                const size_t a0 = c + m;
                const size_t a1 = TrimAfter(b, lay, a0, std::min(a0 + WINDOW, runEnd[c]));
                const std::string after = b.substr(a0, a1 - a0);
                r.dialogs.push_back({path, before + find + after, before + replace + after,
                                     Shown(before + find + after, lay.enc), Shown(before + replace + after, lay.enc),
                                     lay.enc == ENC_936});
                m_nDecision = ask().code;
            }
            if (m_nDecision == DECISION_REPLACE || m_nDecision == DECISION_REPLACE_ALL) {
                out += b.substr(copied, c - copied);
                out += replace;
                copied = c + m;
                ++r.replaced;
            }
            if (m_nDecision == DECISION_CANCEL_ALL) {
                bCancelledAll = true;
                break;
            }
            resume = c + m;
        }
        // The search went to the end of the file, or the rest of it is copied.
        if (nReadFault < n && (!bCancelledAll || r.replaced > 0))
            return Raised();
        r.result = true;
        if (r.replaced == 0) {
            r.remark = REMARK_NOTHING;
            r.after = b;
            return r;
        }
        out += b.substr(copied);
        if (bWritable) {
            r.remark = REMARK_DONE;
            r.after = out;
            r.rewritten = true;
        } else {
            r.remark = REMARK_CANNOT_WRITE;
            r.after = b;
        }
        return r;
    }
};

// ---------------------------------------------------------------------------------------------------
// Random cases.

class Rng {
public:
    Rng(unsigned long long seed, unsigned long long index)
    {
        std::seed_seq seq{static_cast<unsigned>(seed), static_cast<unsigned>(seed >> 32), static_cast<unsigned>(index),
                          static_cast<unsigned>(index >> 32)};
        m_gen.seed(seq);
    }
    size_t Below(size_t n) { return n ? static_cast<size_t>(m_gen() % n) : 0; }
    bool Percent(size_t p) { return Below(100) < p; }
    template <class T> const T& Pick(const std::vector<T>& v) { return v[Below(v.size())]; }

private:
    std::mt19937_64 m_gen;
};

// Double-byte characters of the code page that an edit control gives back unchanged, and among them
// those whose trail byte is an ASCII letter or one of @[\]^_`{|}.
struct Characters {
    std::vector<std::string> all;
    std::vector<std::string> asciiTrail;
    Characters()
    {
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F)
                    continue;
                const char ch[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                wchar_t w[2];
                if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ch, 2, w, 2) != 1)
                    continue;
                char back[4];
                BOOL bDefault = FALSE;
                if (WideCharToMultiByte(CP_ACP, 0, w, 1, back, sizeof back, nullptr, &bDefault) != 2 || bDefault ||
                    back[0] != ch[0] || back[1] != ch[1])
                    continue;
                all.push_back(std::string(ch, 2));
                if (isalpha(trail) || strchr("@[\\]^_`{|}", trail))
                    asciiTrail.push_back(std::string(ch, 2));
            }
        }
    }
};

const Characters& Chars()
{
    static const Characters s_chars;
    return s_chars;
}

enum FaultKind { FAULT_NONE, FAULT_READ, FAULT_WRITE, FAULT_SWAP };

const char* FaultName(FaultKind k)
{
    switch (k) {
    case FAULT_READ: return "read fails";
    case FAULT_WRITE: return "write fails part-way";
    case FAULT_SWAP: return "swap fails";
    default: return "none";
    }
}

struct Fault {
    FaultKind kind = FAULT_NONE;
    size_t file = 0;     // which file of the run
    uint64_t at = 0;     // the byte at which a read or write fails
    DWORD dwError = 0;
};

struct GenFile {
    std::string name;
    std::string bytes;
    bool exists = true;
    int kind = -1;  // how a file of a Unicode case was written; -1 for a 936 case
};

struct RunCase {
    std::vector<GenFile> files;
    std::string find;
    std::string replace;
    Fault fault;
};

// One case's alphabet: a few ASCII bytes, a few double-byte characters (often with an ASCII trail byte
// equal to one of those bytes), line ends, zero bytes, and in some cases raw bytes of any value.
class Alphabet {
public:
    explicit Alphabet(Rng& rng) : m_rng(rng)
    {
        static const std::string ascii = "aAbBzZ\\@[]^_`{|}x 0;";
        const size_t nAscii = 1 + rng.Below(4);
        for (size_t i = 0; i < nAscii; ++i)
            m_ascii.push_back(std::string(1, ascii[rng.Below(ascii.size())]));
        const size_t nWide = rng.Below(5);
        const Characters& ch = Chars();
        for (size_t i = 0; i < nWide; ++i) {
            std::string c;
            if (rng.Percent(60)) {
                // A character whose trail byte is one of this case's ASCII bytes, where there is one.
                const char t = m_ascii[rng.Below(m_ascii.size())][0];
                for (int tries = 0; tries < 200 && c.empty(); ++tries) {
                    const std::string& k = rng.Pick(ch.asciiTrail);
                    if (k[1] == t)
                        c = k;
                }
            }
            if (c.empty())
                c = rng.Percent(60) ? rng.Pick(ch.asciiTrail) : rng.Pick(ch.all);
            m_wide.push_back(c);
        }
        m_nZeroPerMille = rng.Percent(50) ? 0 : rng.Percent(60) ? 1 : 20;
        m_nLinePercent = rng.Below(12);
        m_bRaw = rng.Percent(10);
    }

    bool Raw() const { return m_bRaw; }

    // One character (or line end) for text that holds no zero byte: find and replacement texts.
    std::string TextToken()
    {
        const size_t r = m_rng.Below(100);
        if (r < m_nLinePercent) {
            static const char* ends[] = {"\r\n", "\n", "\r"};
            return ends[m_rng.Below(3)];
        }
        if (!m_wide.empty() && r < m_nLinePercent + 30)
            return m_rng.Pick(m_wide);
        return m_rng.Pick(m_ascii);
    }

    std::string FileToken()
    {
        if (m_nZeroPerMille && m_rng.Below(1000) < m_nZeroPerMille)
            return std::string(1, '\0');
        if (m_bRaw && m_rng.Percent(5))
            return std::string(1, static_cast<char>(0x80 + m_rng.Below(0x80)));
        return TextToken();
    }

    std::string Wide() { return m_wide.empty() ? m_rng.Pick(Chars().asciiTrail) : m_rng.Pick(m_wide); }

private:
    Rng& m_rng;
    std::vector<std::string> m_ascii;
    std::vector<std::string> m_wide;
    size_t m_nZeroPerMille;
    size_t m_nLinePercent;
    bool m_bRaw;
};

// Whole characters, between nMin and nMax bytes (at least one character).
std::string TextOf(Alphabet& alpha, Rng& rng, size_t nMin, size_t nMax)
{
    const size_t nWant = nMin + rng.Below(nMax - nMin + 1);
    std::string s;
    for (int tries = 0; s.size() < nWant && tries < 1000; ++tries) {
        const std::string t = alpha.TextToken();
        if (s.size() + t.size() <= nMax)
            s += t;
    }
    if (s.empty())
        s = "a";
    return s;
}

size_t TargetSize(Rng& rng)
{
    const size_t r = rng.Below(100);
    if (r < 25)
        return rng.Below(300);
    if (r < 90) {
        const long k = 1 + static_cast<long>(rng.Below(5));
        const long delta = static_cast<long>(rng.Below(401)) - 200;
        return static_cast<size_t>(std::max(0L, k * static_cast<long>(SLICE) + delta));
    }
    return rng.Below(5 * SLICE + 1);
}

std::string MakeFile(Rng& rng, Alphabet& alpha, const std::string& find, size_t nPlantPerMille)
{
    const size_t nTarget = TargetSize(rng);
    std::string s;
    s.reserve(nTarget + 256);
    while (s.size() < nTarget) {
        const size_t n = s.size();
        // Distance to the next slice boundary: straddling texts, split characters and zero bytes there.
        const size_t d = SLICE - n % SLICE;
        if (d <= find.size() + 2 && rng.Percent(8)) {
            s += find;
            continue;
        }
        if (d == 1 && rng.Percent(30)) {
            s += alpha.Wide();
            continue;
        }
        if ((d <= 2 || d == SLICE) && rng.Percent(3)) {
            s += '\0';
            continue;
        }
        if (rng.Below(1000) < nPlantPerMille) {
            s += find;
            continue;
        }
        s += alpha.FileToken();
    }
    return s;
}

const char* const NAMES[] = {"a.txt", "文件 一.txt", "several.dots.in.name.txt", ".leading-dot", "名字 with space.log",
                             "x", "数据.备份.dat"};

void ChooseFault(RunCase& rc, Rng& rng);

RunCase MakeCase(Rng& rng)
{
    RunCase rc;
    Alphabet alpha(rng);
    const size_t r = rng.Below(100);
    rc.find = r < 70   ? TextOf(alpha, rng, 1, 1 + rng.Below(6))
              : r < 90 ? TextOf(alpha, rng, 6, 30)
                       : TextOf(alpha, rng, 20, 100);
    rc.replace = rng.Percent(15) ? std::string() : TextOf(alpha, rng, 1, rng.Percent(80) ? 8 : 100);
    const size_t nPlant = rng.Percent(50) ? 0 : rng.Percent(70) ? 2 : 20;
    const size_t nFiles = rng.Percent(50) ? 1 : rng.Percent(60) ? 2 : 3;
    std::vector<std::string> names(std::begin(NAMES), std::end(NAMES));
    for (size_t i = 0; i < nFiles; ++i) {
        GenFile f;
        const size_t k = rng.Below(names.size());
        f.name = names[k];
        names.erase(names.begin() + k);
        f.exists = !rng.Percent(4);
        if (f.exists)
            f.bytes = MakeFile(rng, alpha, rc.find, nPlant);
        rc.files.push_back(f);
    }
    ChooseFault(rc, rng);
    return rc;
}

// Now and then, a fault in one file of the case.
void ChooseFault(RunCase& rc, Rng& rng)
{
    const size_t nFiles = rc.files.size();
    if (rng.Percent(20)) {
        static const DWORD readErrors[] = {ERROR_READ_FAULT, ERROR_CRC, ERROR_SECTOR_NOT_FOUND, ERROR_NETNAME_DELETED};
        static const DWORD writeErrors[] = {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL, ERROR_WRITE_FAULT};
        static const DWORD swapErrors[] = {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_UNABLE_TO_REMOVE_REPLACED};
        rc.fault.file = rng.Below(nFiles);
        const size_t nSize = rc.files[rc.fault.file].bytes.size();
        switch (rng.Below(3)) {
        case 0:
            rc.fault.kind = FAULT_READ;
            rc.fault.at = rng.Below(nSize + 1);
            rc.fault.dwError = readErrors[rng.Below(4)];
            break;
        case 1:
            rc.fault.kind = FAULT_WRITE;
            rc.fault.at = rng.Below(nSize + 1);
            rc.fault.dwError = writeErrors[rng.Below(3)];
            break;
        default:
            rc.fault.kind = FAULT_SWAP;
            rc.fault.dwError = swapErrors[rng.Below(3)];
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Cases in UTF-8 and UTF-16.

// Characters for them: Chinese that code page 936 holds, so it can be typed, chosen so that a byte of
// its UTF-16 unit is an ASCII byte; and characters 936 lacks: Korean, a Latin letter, Thai, emoji.
struct UnicodeCharacters {
    std::vector<std::wstring> chinese;
    std::vector<std::wstring> foreign;
    UnicodeCharacters()
    {
        static const char ascii[] = "aAbBzZ\\@[]^_`{|}x 0;";
        for (const char* a = ascii; *a; ++a) {
            const unsigned char c = static_cast<unsigned char>(*a);
            const unsigned units[] = {0x4E00u | c, 0x5600u | c, (static_cast<unsigned>(c) << 8) | 0x2D};
            for (unsigned u : units) {
                if (u < 0x4E00 || u > 0x9FA5)
                    continue;
                const std::wstring w(1, static_cast<wchar_t>(u));
                char bytes[4];
                BOOL bDefault = FALSE;
                const int n = WideCharToMultiByte(936, 0, w.data(), 1, bytes, sizeof bytes, nullptr, &bDefault);
                if (n == 2 && !bDefault && WideOf(std::string(bytes, 2), 936) == w)
                    chinese.push_back(w);
            }
        }
        foreign = {L"\xD55C", L"\xAE00", L"\x0151", L"\x0E01", L"\xD83D\xDE00", L"\xD83C\xDF89", L"\xD83E\xDD14"};
    }
};

const UnicodeCharacters& UnicodeChars()
{
    static const UnicodeCharacters s_chars;
    return s_chars;
}

// One case's UTF-8 or UTF-16 file: its encoding, written as characters of the case's alphabet, and now
// and then what only such a file can hold: characters 936 lacks, surrogate pairs, and behind a mark
// ill-formed bytes or lone surrogates.
class UnicodeAlphabet {
public:
    explicit UnicodeAlphabet(Rng& rng) : m_rng(rng)
    {
        static const std::string ascii = "aAbBzZ\\@[]^_`{|}x 0;";
        const size_t nAscii = 1 + rng.Below(4);
        for (size_t i = 0; i < nAscii; ++i)
            m_ascii.push_back(std::wstring(1, static_cast<wchar_t>(ascii[rng.Below(ascii.size())])));
        const size_t nChinese = rng.Below(5);
        for (size_t i = 0; i < nChinese; ++i)
            m_chinese.push_back(rng.Pick(UnicodeChars().chinese));
        m_nZeroPerMille = rng.Percent(50) ? 0 : rng.Percent(60) ? 1 : 20;
        m_nLinePercent = rng.Below(12);
        m_nForeignPercent = rng.Percent(30) ? 0 : 1 + rng.Below(30);
        m_bRaw = rng.Percent(25);
    }

    // One character (or line end) the user can type: for find and replacement texts, as 936 bytes.
    std::string TextToken() { return TypedOf(TextWide()); }

    // One token of a file in e, as its bytes.
    std::string FileToken(Encoding e, bool bMarked)
    {
        if (m_nZeroPerMille && m_rng.Below(1000) < m_nZeroPerMille)
            return Encode(std::wstring(1, L'\0'), e);
        if (m_bRaw && bMarked && m_rng.Percent(4))
            return RawToken(e);
        if (m_rng.Below(100) < m_nForeignPercent)
            return m_rng.Percent(50) ? Long(e) : Encode(m_rng.Pick(UnicodeChars().foreign), e);
        return Encode(TextWide(), e);
    }

    // A character of more than one byte (UTF-8) or unit (UTF-16), to lay across a slice boundary.
    std::string Long(Encoding e)
    {
        const std::vector<std::wstring>& foreign = UnicodeChars().foreign;
        if (e != ENC_UTF8 || m_chinese.empty() || m_rng.Percent(50))
            return Encode(foreign[4 + m_rng.Below(foreign.size() - 4)], e);  // an emoji
        return Encode(m_rng.Pick(m_chinese), e);
    }

    static std::string Encode(const std::wstring& w, Encoding e) { return e == ENC_UTF8 ? EncodeUtf8(w) : EncodeUtf16(w, e); }

private:
    std::wstring TextWide()
    {
        const size_t r = m_rng.Below(100);
        if (r < m_nLinePercent) {
            static const wchar_t* ends[] = {L"\r\n", L"\n", L"\r"};
            return ends[m_rng.Below(3)];
        }
        if (!m_chinese.empty() && r < m_nLinePercent + 30)
            return m_rng.Pick(m_chinese);
        return m_rng.Pick(m_ascii);
    }

    static std::string TypedOf(const std::wstring& w)
    {
        const int n = WideCharToMultiByte(936, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
        std::string s(static_cast<size_t>(n), '\0');
        WideCharToMultiByte(936, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
        return s;
    }

    // What is no character: in UTF-8 a stray or overlong byte, a sequence cut short, an encoded surrogate;
    // in UTF-16 a lone surrogate.
    std::string RawToken(Encoding e)
    {
        if (e == ENC_UTF8) {
            static const char* raw[] = {"\x80", "\xBF", "\xC0\xAF", "\xC1", "\xE4\xB8", "\xED\xA0\x80", "\xF0\x9F",
                                        "\xF5", "\xFF", "\xE0\x80\x80", "\xF4\x90\x80\x80"};
            return raw[m_rng.Below(sizeof raw / sizeof raw[0])];
        }
        return EncodeUtf16(std::wstring(1, static_cast<wchar_t>(m_rng.Percent(50) ? 0xD83D : 0xDE00)), e);
    }

    Rng& m_rng;
    std::vector<std::wstring> m_ascii;
    std::vector<std::wstring> m_chinese;
    size_t m_nZeroPerMille;
    size_t m_nLinePercent;
    size_t m_nForeignPercent;
    bool m_bRaw;
};

// Typed text of whole characters, between nMin and nMax bytes of code page 936.
std::string TextOf(UnicodeAlphabet& alpha, Rng& rng, size_t nMin, size_t nMax)
{
    const size_t nWant = nMin + rng.Below(nMax - nMin + 1);
    std::string s;
    for (int tries = 0; s.size() < nWant && tries < 1000; ++tries) {
        const std::string t = alpha.TextToken();
        if (s.size() + t.size() <= nMax)
            s += t;
    }
    if (s.empty())
        s = "a";
    return s;
}

// How a file of a Unicode case is written.
enum UnicodeKind { UK_UTF8, UK_UTF8_MARK, UK_UTF16LE, UK_UTF16BE, UK_UTF8_THEN_936, UK_COUNT };

const char* UnicodeKindName(int k)
{
    static const char* names[] = {"UTF-8 without a mark", "UTF-8 with a mark", "UTF-16 LE", "UTF-16 BE",
                                  "UTF-8 without a mark, with 936 bytes"};
    return k >= 0 && k < UK_COUNT ? names[k] : "936";
}

std::string MakeUnicodeFile(Rng& rng, UnicodeAlphabet& alpha, const std::string& typedFind, size_t nPlantPerMille,
                            UnicodeKind kind)
{
    const Encoding e = kind == UK_UTF16LE ? ENC_UTF16LE : kind == UK_UTF16BE ? ENC_UTF16BE : ENC_UTF8;
    const bool bMarked = kind == UK_UTF8_MARK || e != ENC_UTF8;
    const size_t nSlice = e == ENC_UTF8 ? SLICE : SLICE16;
    const std::string find = Typed(typedFind, e);
    // Now and then a file longer than what is read ahead, so its encoding takes a pass of its own.
    size_t nTarget = TargetSize(rng);
    if (rng.Percent(4))
        nTarget = rng.Percent(50) ? READ_AHEAD - 100 + rng.Below(200) : READ_AHEAD + rng.Below(READ_WINDOW + 100);
    std::string s = kind == UK_UTF8_MARK ? "\xEF\xBB\xBF" : kind == UK_UTF16LE ? "\xFF\xFE" : kind == UK_UTF16BE ? "\xFE\xFF" : "";
    s.reserve(nTarget + 256);
    while (s.size() < nTarget) {
        const size_t d = nSlice - s.size() % nSlice;
        if (d <= find.size() + 4 && rng.Percent(8)) {
            s += find;
            continue;
        }
        if (d <= 3 && rng.Percent(30)) {
            s += alpha.Long(e);
            continue;
        }
        if ((d <= 4 || d == nSlice) && rng.Percent(3)) {
            s += UnicodeAlphabet::Encode(std::wstring(1, L'\0'), e);
            continue;
        }
        if (rng.Below(1000) < nPlantPerMille) {
            s += find;
            continue;
        }
        s += alpha.FileToken(e, bMarked);
    }
    if (kind == UK_UTF8_THEN_936) {
        // 936 text somewhere, most often near the end: the file is 936 throughout.
        const size_t at = rng.Percent(70) ? s.size() - std::min(s.size(), rng.Below(100)) : rng.Below(s.size() + 1);
        s.insert(at, rng.Percent(50) ? std::string("\xD6\xD0") + typedFind : std::string("\xB0\xA1"));
    }
    if (e != ENC_UTF8 && rng.Percent(20))
        s += static_cast<char>(rng.Percent(50) ? 0 : 'a');  // an odd last byte
    return s;
}

RunCase MakeUnicodeCase(Rng& rng)
{
    RunCase rc;
    UnicodeAlphabet alpha(rng);
    const size_t r = rng.Below(100);
    rc.find = r < 70 ? TextOf(alpha, rng, 1, 1 + rng.Below(6)) : r < 90 ? TextOf(alpha, rng, 6, 30) : TextOf(alpha, rng, 20, 100);
    rc.replace = rng.Percent(15) ? std::string() : TextOf(alpha, rng, 1, rng.Percent(80) ? 8 : 100);
    const size_t nPlant = rng.Percent(40) ? 0 : rng.Percent(70) ? 2 : 20;
    const size_t nFiles = rng.Percent(50) ? 1 : rng.Percent(60) ? 2 : 3;
    std::vector<std::string> names(std::begin(NAMES), std::end(NAMES));
    for (size_t i = 0; i < nFiles; ++i) {
        GenFile f;
        const size_t k = rng.Below(names.size());
        f.name = names[k];
        names.erase(names.begin() + k);
        f.exists = !rng.Percent(4);
        const size_t w = rng.Below(100);
        f.kind = w < 30 ? UK_UTF8 : w < 50 ? UK_UTF8_MARK : w < 70 ? UK_UTF16LE : w < 88 ? UK_UTF16BE : UK_UTF8_THEN_936;
        if (f.exists)
            f.bytes = MakeUnicodeFile(rng, alpha, rc.find, nPlant, static_cast<UnicodeKind>(f.kind));
        rc.files.push_back(f);
    }
    ChooseFault(rc, rng);
    return rc;
}

Answer RandomAnswer(Rng& rng, size_t nAsked)
{
    // Beyond a few dialogs a run ends its asking: dialogs cost time, and the tail is what Replace all covers.
    const size_t r = nAsked >= 8 ? 60 + rng.Below(40) : rng.Below(100);
    if (r < 20)
        return {DECISION_NEXT, static_cast<int>(rng.Below(2))};
    if (r < 45)
        return {DECISION_REPLACE, 0};
    if (r < 60)
        return {DECISION_CANCEL, static_cast<int>(rng.Below(3))};
    if (r < 85)
        return {DECISION_REPLACE_ALL, 0};
    return {DECISION_CANCEL_ALL, 0};
}

// ---------------------------------------------------------------------------------------------------
// The file layer failing as the case says.

class InjectedFault : public CFileFaults {
public:
    InjectedFault(const Fault& f, const std::string& path) : m_fault(f), m_path(path) {}

    DWORD OnRead(const CFile& file, uint64_t nPosition, UINT& nCount) override
    {
        if (m_fault.kind != FAULT_READ || m_path != CString(file.GetFilePath()).GetString())
            return 0;
        return Cut(nPosition, nCount);
    }
    DWORD OnWrite(const CFile&, uint64_t nPosition, UINT& nCount) override
    {
        return m_fault.kind == FAULT_WRITE ? Cut(nPosition, nCount) : 0;
    }
    DWORD OnReplace(LPCWSTR, LPCWSTR) override
    {
        if (m_fault.kind != FAULT_SWAP)
            return 0;
        ++m_nFired;
        return m_fault.dwError;
    }

    int m_nFired = 0;

private:
    DWORD Cut(uint64_t nPosition, UINT& nCount)
    {
        if (nPosition + nCount <= m_fault.at)
            return 0;
        nCount = m_fault.at > nPosition ? static_cast<UINT>(m_fault.at - nPosition) : 0;
        ++m_nFired;
        return m_fault.dwError;
    }

    Fault m_fault;
    std::string m_path;
};

// Sets the seam for one call and takes it away again, whatever happens in between.
class FaultScope {
public:
    explicit FaultScope(CFileFaults* p) { CFile::s_pFaults = p; }
    ~FaultScope() { CFile::s_pFaults = nullptr; }
};

// ---------------------------------------------------------------------------------------------------
// Running a case both ways.

const FILETIME OLD_TIME = {0x12345678, 0x01C00000};  // long ago: a rewrite cannot keep it

FILETIME WriteTime(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

void SetOldTime(const std::string& path)
{
    HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    SetFileTime(h, nullptr, nullptr, &OLD_TIME);
    CloseHandle(h);
}

bool HasOldTime(const std::string& path)
{
    const FILETIME t = WriteTime(path);
    return t.dwLowDateTime == OLD_TIME.dwLowDateTime && t.dwHighDateTime == OLD_TIME.dwHighDateTime;
}

struct Figures {
    int cases = 0;
    int files = 0;
    int dialogs = 0;
    int occurrences = 0;
    int replaced = 0;
    int faultsRead = 0;
    int faultsWrite = 0;
    int faultsSwap = 0;
    long long bytesChecked = 0;
    long long bytesLost = 0;
    int straddling = 0;
    int streamed = 0;  // rewrites longer than one write block
    int trailRefused = 0;
    int zeroRefused = 0;
    int readAs[4] = {0, 0, 0, 0};  // files by the encoding they were read in
    int validated = 0;             // files without a mark checked in a pass of their own
    int outside936 = 0;            // dialogs showing a character code page 936 lacks
};

std::string FirstDifference(const std::string& expected, const std::string& actual)
{
    size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i])
        ++i;
    const size_t from = i >= 16 ? i - 16 : 0;
    std::ostringstream os;
    os << "sizes " << expected.size() << " expected, " << actual.size() << " actual; first difference at byte " << i
       << "\n      expected: " << Escape(expected.substr(from, 48)) << "\n      actual:   "
       << Escape(i < actual.size() || from < actual.size() ? actual.substr(from, 48) : std::string());
    return os.str();
}

std::string Describe(const RunCase& rc, const std::vector<Answer>& answers)
{
    std::ostringstream os;
    os << "  find (" << rc.find.size() << " bytes): " << Escape(rc.find) << "\n  replace (" << rc.replace.size()
       << " bytes): " << Escape(rc.replace) << "\n";
    for (size_t i = 0; i < rc.files.size(); ++i) {
        const GenFile& f = rc.files[i];
        os << "  file " << i << " " << Escape(f.name) << ": ";
        if (!f.exists) {
            os << "not there\n";
            continue;
        }
        os << UnicodeKindName(f.kind) << ", read as " << EncodingName(LayOut(f.bytes).enc) << ", " << f.bytes.size()
           << " bytes, " << std::count(f.bytes.begin(), f.bytes.end(), '\0') << " zero bytes, begins "
           << Escape(f.bytes.substr(0, 40)) << "\n";
    }
    os << "  answers:";
    for (const Answer& a : answers)
        os << " " << AnswerName(a);
    os << "\n  fault: " << FaultName(rc.fault.kind);
    if (rc.fault.kind != FAULT_NONE)
        os << " in file " << rc.fault.file << " at byte " << rc.fault.at << ", error " << rc.fault.dwError;
    return os.str();
}

// Runs one case through the model and the engine; returns the differences, empty when they agree.
std::vector<std::string> RunOne(const RunCase& rc, Rng& rng, CReplaceEngine& engine, Figures& fig,
                                std::vector<Answer>& answers)
{
    std::vector<std::string> diffs;
    CTempDir dir;
    std::vector<std::string> paths;
    for (const GenFile& f : rc.files) {
        paths.push_back(dir / f.name);
        if (f.exists) {
            WriteBytes(paths.back(), f.bytes);
            SetOldTime(paths.back());
        }
    }

    // The model first: it chooses the answers, and says what each file must look like.
    Model model;
    std::vector<FileResult> expected;
    size_t nProcessed = rc.files.size();
    int nFaults[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < rc.files.size(); ++i) {
        const GenFile& f = rc.files[i];
        const bool faulted = rc.fault.kind != FAULT_NONE && rc.fault.file == i;
        FileResult r = model.Process(paths[i], f.exists ? &f.bytes : nullptr, rc.find, rc.replace,
                                     !(faulted && rc.fault.kind == FAULT_SWAP),
                                     faulted && rc.fault.kind == FAULT_READ ? rc.fault.at : NO_FAULT, [&] {
                                         answers.push_back(RandomAnswer(rng, answers.size()));
                                         return answers.back();
                                     });
        if (r.raised) {
            r.dwError = rc.fault.dwError;
            expected.push_back(r);
            nFaults[FAULT_READ]++;
            nProcessed = i + 1;
            break;
        }
        if (faulted && rc.fault.kind == FAULT_SWAP && r.remark == REMARK_CANNOT_WRITE)
            nFaults[FAULT_SWAP]++;
        if (faulted && rc.fault.kind == FAULT_WRITE && r.rewritten && rc.fault.at < r.after.size()) {
            r.raised = true;
            r.dwError = rc.fault.dwError;
            r.result = false;
            r.found = UNSET_FOUND;
            r.replaced = UNSET_REPLACED;
            r.remark = UNSET_REMARK;
            r.after = f.bytes;
            r.rewritten = false;
            expected.push_back(r);
            nFaults[FAULT_WRITE]++;
            nProcessed = i + 1;
            break;
        }
        expected.push_back(r);
    }

    // Then the engine, with its dialogs answered the same way, as one batch run does it.
    Driver driver;
    for (const Answer& a : answers)
        driver.Then(ActionOf(a));
    // Should the engine ask more than the model, the run ends there instead of asking on and on.
    driver.Then(Driver::Click(1024));
    driver.Then(Driver::Click(1024));
    engine.Reset();
    std::vector<FileResult> actual;
    int nFired = 0;
    for (size_t i = 0; i < nProcessed; ++i) {
        FileResult r;
        CString remark(UNSET_REMARK);
        InjectedFault fault(rc.fault, paths[i]);
        const bool faulted = rc.fault.kind != FAULT_NONE && rc.fault.file == i;
        try {
            FaultScope scope(faulted ? &fault : nullptr);
            r.result = engine.ProcessFile(paths[i].c_str(), rc.find.c_str(), rc.replace.c_str(), r.found, r.replaced,
                                          remark);
        } catch (const CFileException& e) {
            r.raised = true;
            r.dwError = e.m_dwOsError;
            const std::string named = CString(e.m_strFileName).GetString();
            if (named != paths[i])
                diffs.push_back("file " + std::to_string(i) + ": the error names " + Escape(named) +
                                ", not the file being processed");
        }
        nFired += fault.m_nFired;
        r.remark = remark.GetString();
        actual.push_back(r);
        if (r.raised)
            break;  // the batch run stops at the row whose file raised
    }

    fig.cases++;
    fig.dialogs += static_cast<int>(driver.Seen().size());
    fig.faultsRead += nFaults[FAULT_READ];
    fig.faultsWrite += nFaults[FAULT_WRITE];
    fig.faultsSwap += nFaults[FAULT_SWAP];
    if (nFired != nFaults[FAULT_READ] + nFaults[FAULT_WRITE] + nFaults[FAULT_SWAP])
        diffs.push_back("the engine met " + std::to_string(nFired) + " injected faults, the model " +
                        std::to_string(nFaults[FAULT_READ] + nFaults[FAULT_WRITE] + nFaults[FAULT_SWAP]));

    // The dialogs, in order, as the user saw them.
    std::vector<DialogTexts> dialogs;
    for (const FileResult& r : expected)
        dialogs.insert(dialogs.end(), r.dialogs.begin(), r.dialogs.end());
    const std::vector<DialogSeen>& seen = driver.Seen();
    for (const DialogTexts& d : dialogs)
        fig.outside936 += Lacks936(d.findWide);
    if (seen.size() != dialogs.size())
        diffs.push_back(std::to_string(seen.size()) + " dialogs shown, " + std::to_string(dialogs.size()) + " expected");
    for (size_t k = 0; k < seen.size() && k < dialogs.size(); ++k) {
        const std::string tag = "dialog " + std::to_string(k) + ": ";
        if (seen[k].caption != "替换")
            diffs.push_back(tag + "caption " + Escape(seen[k].caption));
        if (seen[k].file != Shown(dialogs[k].file))
            diffs.push_back(tag + "file " + Escape(seen[k].file) + ", expected " + Escape(dialogs[k].file));
        if (dialogs[k].bAnsi && seen[k].findContext != Shown(dialogs[k].findContext))
            diffs.push_back(tag + "find context " + Escape(seen[k].findContext) + ", expected " +
                            Escape(dialogs[k].findContext));
        if (dialogs[k].bAnsi && seen[k].replaceContext != Shown(dialogs[k].replaceContext))
            diffs.push_back(tag + "replace context " + Escape(seen[k].replaceContext) + ", expected " +
                            Escape(dialogs[k].replaceContext));
        if (seen[k].findContextWide != dialogs[k].findWide)
            diffs.push_back(tag + "find context as wide text " + EscapeWide(seen[k].findContextWide) + ", expected " +
                            EscapeWide(dialogs[k].findWide) + " from the bytes " + Escape(dialogs[k].findContext));
        if (seen[k].replaceContextWide != dialogs[k].replaceWide)
            diffs.push_back(tag + "replace context as wide text " + EscapeWide(seen[k].replaceContextWide) +
                            ", expected " + EscapeWide(dialogs[k].replaceWide) + " from the bytes " +
                            Escape(dialogs[k].replaceContext));
    }

    if (actual.size() != expected.size())
        diffs.push_back(std::to_string(actual.size()) + " files processed, " + std::to_string(expected.size()) +
                        " expected");
    for (size_t i = 0; i < rc.files.size(); ++i) {
        const std::string tag = "file " + std::to_string(i) + " " + Escape(rc.files[i].name) + ": ";
        const GenFile& f = rc.files[i];
        if (i < actual.size() && i < expected.size()) {
            const FileResult& a = actual[i];
            const FileResult& e = expected[i];
            fig.files++;
            if (a.raised != e.raised || a.dwError != e.dwError)
                diffs.push_back(tag + (a.raised ? "raised error " + std::to_string(a.dwError) : "raised nothing") +
                                ", expected " + (e.raised ? "error " + std::to_string(e.dwError) : "nothing"));
            fig.straddling += e.nStraddling;
            fig.streamed += e.rewritten && e.after.size() > CReplaceEngine::WRITE_BLOCK_SIZE;
            fig.trailRefused += e.nTrailRefused;
            fig.zeroRefused += e.nZeroRefused;
            fig.readAs[e.encoding]++;
            fig.validated += LayOut(f.bytes).mark == 0 && f.bytes.size() > READ_AHEAD;
            if (!a.raised && !e.raised) {
                fig.occurrences += std::max(0, e.found);
                fig.replaced += std::max(0, e.replaced);
                if (a.result != e.result)
                    diffs.push_back(tag + "result " + std::to_string(a.result) + ", expected " +
                                    std::to_string(e.result));
                if (a.found != e.found || a.replaced != e.replaced)
                    diffs.push_back(tag + "counts " + std::to_string(a.found) + "/" + std::to_string(a.replaced) +
                                    ", expected " + std::to_string(e.found) + "/" + std::to_string(e.replaced));
                if (a.remark != e.remark)
                    diffs.push_back(tag + "remark " + Escape(a.remark) + ", expected " + Escape(e.remark));
            }
        }
        if (!f.exists) {
            if (FileExists(paths[i]))
                diffs.push_back(tag + "a file that was not there has appeared");
            continue;
        }
        const std::string want = i < expected.size() ? expected[i].after : f.bytes;
        const std::string got = ReadBytes(paths[i]);
        fig.bytesChecked += static_cast<long long>(got.size());
        if (got != want) {
            diffs.push_back(tag + "content differs: " + FirstDifference(want, got));
            fig.bytesLost += static_cast<long long>(std::max(want.size(), got.size()));
        }
        const bool rewritten = i < expected.size() && expected[i].rewritten;
        if (!rewritten && !HasOldTime(paths[i]))
            diffs.push_back(tag + "rewritten although nothing was to be replaced in it");
    }

    // Nothing else in the folder: no temporary file left behind.
    std::vector<std::string> names = ListDir(dir.Path());
    for (const GenFile& f : rc.files)
        if (f.exists)
            names.erase(std::remove(names.begin(), names.end(), f.name), names.end());
    for (const std::string& stray : names)
        diffs.push_back("left in the folder: " + Escape(stray));
    return diffs;
}
}

TEST(Reliability, EngineAgreesWithTheModelOnRandomFilesTextsAnswersAndFaults)
{
    ASSERT_EQ(GetACP(), 936u) << "the cases are made for code page 936";
    const unsigned long long seed = EnvNumber("MQ_RELIABILITY_SEED", DEFAULT_SEED);
    const unsigned long long nCases = EnvNumber("MQ_RELIABILITY_CASES", DEFAULT_CASES);
    const unsigned long long nFirst = EnvNumber("MQ_RELIABILITY_FIRST", 0);
    printf("seed %llu, cases %llu to %llu\n", seed, nFirst, nFirst + nCases - 1);

    Figures fig;
    CReplaceEngine engine;
    for (unsigned long long k = nFirst; k < nFirst + nCases; ++k) {
        Rng rng(seed, k);
        // Every third case in UTF-8 and UTF-16; the others are the 936 cases they always were.
        const RunCase rc = k % 3 == 2 ? MakeUnicodeCase(rng) : MakeCase(rng);
        std::vector<Answer> answers;
        const std::vector<std::string> diffs = RunOne(rc, rng, engine, fig, answers);
        if (!diffs.empty()) {
            std::ostringstream os;
            os << "case " << k << " of seed " << seed << " differs (repeat it with MQ_RELIABILITY_SEED=" << seed
               << " MQ_RELIABILITY_FIRST=" << k << " MQ_RELIABILITY_CASES=1):\n"
               << Describe(rc, answers) << "\n";
            for (const std::string& d : diffs)
                os << "  - " << d << "\n";
            ADD_FAILURE() << os.str();
            break;
        }
    }
    printf("cases %d, files %d, dialogs answered %d, occurrences %d, replaced %d, bytes checked %lld\n", fig.cases,
           fig.files, fig.dialogs, fig.occurrences, fig.replaced, fig.bytesChecked);
    printf("occurrences across a read boundary %d; byte matches refused: %d on a trail byte, %d behind a zero; "
           "rewrites past one write block %d\n",
           fig.straddling, fig.trailRefused, fig.zeroRefused, fig.streamed);
    printf("faults injected: %d read, %d write, %d swap; bytes lost %lld\n", fig.faultsRead, fig.faultsWrite,
           fig.faultsSwap, fig.bytesLost);
    printf("files read as 936 %d, UTF-8 %d, UTF-16 LE %d, UTF-16 BE %d; checked whole in a pass of their own %d; "
           "dialogs showing a character 936 lacks %d\n",
           fig.readAs[ENC_936], fig.readAs[ENC_UTF8], fig.readAs[ENC_UTF16LE], fig.readAs[ENC_UTF16BE], fig.validated,
           fig.outside936);
    EXPECT_EQ(fig.bytesLost, 0);
}

namespace {
// The system's reason for an error, as the framework's report words it.
std::string SystemReason(DWORD dwError)
{
    char* p = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   dwError, 0, reinterpret_cast<LPSTR>(&p), 0, nullptr);
    std::string s = p ? p : "";
    LocalFree(p);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// True when nobody holds the file open any more: it can be opened without sharing.
bool NobodyHolds(const std::string& path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}
}

TEST(FaultInjection, EveryFaultLeavesTheFileWholeAndTellsTheUser)
{
    // Occurrences spread over four reads, one of them across a read boundary; the rewrite is longer.
    std::string text;
    while (text.size() < 3 * SLICE + 100)
        text += "foo 正文 line\r\n" + std::string(text.size() % 977, '.');
    text.replace(SLICE - 1, 3, "foo");
    const size_t nNew = text.size() + 2 * static_cast<size_t>(std::count(text.begin(), text.end(), 'f'));
    // After Replace all the new file is written in blocks while the search goes on: a large one takes several.
    std::string large;
    while (large.size() < 2 * CReplaceEngine::WRITE_BLOCK_SIZE)
        large += "foo 大 ";
    const size_t BLOCK = CReplaceEngine::WRITE_BLOCK_SIZE;
    // The same as UTF-8 without a mark: read to its end before anything is asked. And UTF-8 for more
    // than is read ahead, then 936: read to the window that shows it.
    const std::string utf8 = EncodeUtf8(WideOf(large, 936));
    const std::string late936 = utf8.substr(0, READ_AHEAD + 1000) + "\xD6\xD0" + utf8.substr(READ_AHEAD + 1000);
    const DWORD HS = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    struct Case {
        const char* name;
        FaultKind kind;
        uint64_t at;
        DWORD dwError;
        DWORD dwAttributes;
        const std::string* pContent;
    } cases[] = {
        {"read fails at the first byte", FAULT_READ, 0, ERROR_READ_FAULT, 0, &text},
        {"read fails at byte 1", FAULT_READ, 1, ERROR_CRC, 0, &text},
        {"read fails just before a read boundary", FAULT_READ, SLICE - 1, ERROR_READ_FAULT, 0, &text},
        {"read fails at a read boundary", FAULT_READ, SLICE, ERROR_SECTOR_NOT_FOUND, 0, &text},
        {"read fails in the third read", FAULT_READ, 2 * SLICE + 17, ERROR_NETNAME_DELETED, HS, &text},
        {"read fails at the last byte", FAULT_READ, text.size() - 1, ERROR_READ_FAULT, 0, &text},
        {"disk full before the first byte", FAULT_WRITE, 0, ERROR_DISK_FULL, 0, &text},
        {"disk full after one byte", FAULT_WRITE, 1, ERROR_DISK_FULL, HS, &text},
        {"disk full after 4 KiB", FAULT_WRITE, 4096, ERROR_HANDLE_DISK_FULL, 0, &text},
        {"disk full after one read's worth", FAULT_WRITE, SLICE, ERROR_DISK_FULL, FILE_ATTRIBUTE_HIDDEN, &text},
        {"disk full one byte short", FAULT_WRITE, nNew - 1, ERROR_DISK_FULL, 0, &text},
        {"write fault half-way", FAULT_WRITE, nNew / 2, ERROR_WRITE_FAULT, 0, &text},
        {"swap refused", FAULT_SWAP, 0, ERROR_ACCESS_DENIED, 0, &text},
        {"swap of a hidden system file refused", FAULT_SWAP, 0, ERROR_SHARING_VIOLATION, HS, &text},
        {"swap cannot move the old file away", FAULT_SWAP, 0, ERROR_UNABLE_TO_REMOVE_REPLACED, FILE_ATTRIBUTE_ARCHIVE, &text},
        {"disk full at the end of the first block", FAULT_WRITE, BLOCK, ERROR_DISK_FULL, 0, &large},
        {"disk full in the second block", FAULT_WRITE, BLOCK + 4097, ERROR_DISK_FULL, HS, &large},
        {"disk full in the last block", FAULT_WRITE, 2 * BLOCK + 100, ERROR_HANDLE_DISK_FULL, 0, &large},
        {"read fails in a large file", FAULT_READ, BLOCK + 1, ERROR_READ_FAULT, 0, &large},
        {"swap of a large file refused", FAULT_SWAP, 0, ERROR_ACCESS_DENIED, 0, &large},
        {"read fails while a large file is checked for UTF-8", FAULT_READ, READ_AHEAD + 1, ERROR_READ_FAULT, 0, &utf8},
        {"read fails at the last byte of a large UTF-8 file", FAULT_READ, utf8.size() - 1, ERROR_CRC, 0, &utf8},
        {"read fails in the window that shows a file is 936", FAULT_READ, READ_AHEAD + 999, ERROR_CRC, 0, &late936},
        {"read fails behind the window that shows a file is 936", FAULT_READ, READ_AHEAD + READ_WINDOW + 5,
         ERROR_READ_FAULT, 0, &late936},
        {"disk full in a large UTF-8 file", FAULT_WRITE, BLOCK + 3, ERROR_DISK_FULL, 0, &utf8},
    };
    int nFired = 0;
    for (const Case& c : cases) {
        CTempDir dir;
        const std::string path = dir / "数据 file.v1.txt";
        const std::string& content = *c.pContent;
        WriteBytes(path, content);
        if (c.dwAttributes)
            SetFileAttributesA(path.c_str(), c.dwAttributes);
        SetOldTime(path);
        const DWORD dwAttributes = GetFileAttributesA(path.c_str());

        Fault f;
        f.kind = c.kind;
        f.at = c.at;
        f.dwError = c.dwError;
        InjectedFault fault(f, path);
        Driver driver;
        // A read fault past what is read before anything is asked comes after the first question.
        if (c.kind != FAULT_READ || c.at >= ReadBeforeAsking(content))
            driver.Then(Driver::Click(1022));
        CReplaceEngine engine;
        int found = UNSET_FOUND, replaced = UNSET_REPLACED;
        CString remark(UNSET_REMARK);
        bool result = false, raised = false;
        std::string report;
        try {
            FaultScope scope(&fault);
            result = engine.ProcessFile(path.c_str(), "foo", "fooba", found, replaced, remark);
        } catch (const CFileException& e) {
            raised = true;
            EXPECT_EQ(e.m_dwOsError, c.dwError) << c.name;
            // What the framework shows the user at its boundary.
            driver.Then(Driver::Click(IDOK));
            e.ReportError();
        }
        nFired += fault.m_nFired;
        EXPECT_EQ(fault.m_nFired, 1) << c.name;
        EXPECT_EQ(driver.Pending(), 0u) << c.name;
        if (c.kind == FAULT_SWAP) {
            EXPECT_FALSE(raised) << c.name;
            EXPECT_TRUE(result) << c.name;
            EXPECT_EQ(std::string(remark), REMARK_CANNOT_WRITE) << c.name;
            EXPECT_GT(found, 0) << c.name;
            EXPECT_EQ(replaced, found) << c.name;
        } else {
            ASSERT_TRUE(raised) << c.name;
            ASSERT_FALSE(driver.Seen().empty()) << c.name;
            const DialogSeen& box = driver.Seen().back();
            EXPECT_EQ(box.caption, "ReliabilityTest") << c.name;
            EXPECT_EQ(box.text, "访问文件 " + path + " 时出错：" + SystemReason(c.dwError)) << c.name;
        }
        EXPECT_TRUE(ReadBytes(path) == content) << c.name << ": the file changed";
        EXPECT_TRUE(HasOldTime(path)) << c.name << ": the file was rewritten";
        EXPECT_EQ(GetFileAttributesA(path.c_str()), dwAttributes) << c.name;
        EXPECT_EQ(ListDir(dir.Path()).size(), 1u) << c.name << ": a temporary file was left behind";
        EXPECT_TRUE(NobodyHolds(path)) << c.name << ": a handle on the file was left open";
    }
    printf("faults injected: %d\n", nFired);
}

namespace {
uint64_t FreeBytes(const std::string& folder)
{
    ULARGE_INTEGER free = {};
    GetDiskFreeSpaceExA(folder.c_str(), &free, nullptr, nullptr);
    return free.QuadPart;
}
}

// Run by scripts/full-disk-test, which mounts a small file system for it and names it in MQ_FULL_DISK_DIR.
TEST(FullDisk, ARewriteThatDoesNotFitLeavesTheFileWhole)
{
    const char* pszFolder = getenv("MQ_FULL_DISK_DIR");
    if (!pszFolder || !*pszFolder)
        GTEST_SKIP() << "needs a small file system of its own: scripts/full-disk-test mounts one";
    const std::string folder = pszFolder;
    const std::string path = folder + "\\满盘 的文件.txt", filler = folder + "\\filler.bin";

    // One MiB that grows by half as much again when every "foo" becomes "foo-bar".
    std::string content, expected;
    while (content.size() < (1u << 20)) {
        content += "foo 正文 foo\r\n";
        expected += "foo-bar 正文 foo-bar\r\n";
    }
    const size_t nNew = expected.size();
    WriteBytes(path, content);
    SetOldTime(path);

    // Fill the disk to the last byte.
    HANDLE hFill = CreateFileA(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(hFill, INVALID_HANDLE_VALUE);
    const std::string block(4096, 'z');
    DWORD n = 0;
    while (WriteFile(hFill, block.data(), static_cast<DWORD>(block.size()), &n, nullptr) && n == block.size())
        ;
    const DWORD dwFullError = GetLastError();
    const uint64_t nFull = FreeBytes(folder);
    printf("disk full after the filler (error %lu), %llu bytes free\n", dwFullError,
           static_cast<unsigned long long>(nFull));
    ASSERT_LT(nFull, 4096u) << "the disk did not fill up";

    struct Case {
        const char* name;
        size_t nRoom;  // bytes freed for the new file
        bool bFits;
    } cases[] = {
        {"no room at all", 0, false},
        {"room for one write block less a page", CReplaceEngine::WRITE_BLOCK_SIZE - 4096, false},
        {"room for half the new file", nNew / 2, false},
        {"room for all but the last page", nNew - 4096, false},
        {"room enough", nNew + 65536, true},
    };
    int nFaults = 0;
    LARGE_INTEGER fillEnd = {};
    GetFileSizeEx(hFill, &fillEnd);
    for (const Case& c : cases) {
        // Give the room back from the filler's end.
        if (c.nRoom) {
            LARGE_INTEGER end = fillEnd;
            end.QuadPart -= static_cast<LONGLONG>(c.nRoom);
            ASSERT_TRUE(SetFilePointerEx(hFill, end, nullptr, FILE_BEGIN)) << c.name;
            ASSERT_TRUE(SetEndOfFile(hFill)) << c.name << ": error " << GetLastError();
        }
        const uint64_t nFree = FreeBytes(folder);

        CReplaceEngine engine;
        Driver driver;
        driver.Then(Driver::Click(1022));
        int found = 0, replaced = 0;
        CString remark;
        bool raised = false;
        try {
            engine.ProcessFile(path.c_str(), "foo", "foo-bar", found, replaced, remark);
        } catch (const CFileException& e) {
            raised = true;
            EXPECT_TRUE(e.m_dwOsError == ERROR_DISK_FULL || e.m_dwOsError == ERROR_HANDLE_DISK_FULL)
                << c.name << ": error " << e.m_dwOsError;
            EXPECT_EQ(std::string(CString(e.m_strFileName)), path) << c.name;
        }
        EXPECT_EQ(driver.Seen().size(), 1u) << c.name;
        EXPECT_EQ(ListDir(folder).size(), 2u) << c.name << ": a temporary file was left behind";
        if (c.bFits) {
            EXPECT_FALSE(raised) << c.name;
            EXPECT_EQ(std::string(remark), REMARK_DONE) << c.name;
            EXPECT_TRUE(ReadBytes(path) == expected) << c.name;
        } else {
            nFaults += raised;
            EXPECT_TRUE(raised) << c.name << ": remark " << Escape(remark.GetString());
            EXPECT_TRUE(ReadBytes(path) == content) << c.name << ": the file changed";
            EXPECT_TRUE(HasOldTime(path)) << c.name;
            EXPECT_EQ(FreeBytes(folder), nFree) << c.name << ": the room the new file took was not given back";
        }
    }
    CloseHandle(hFill);
    DeleteFileA(filler.c_str());

    // Room for bytes but none for one more file: the file system's table of files is full.
    WriteBytes(path, content);
    SetOldTime(path);
    std::vector<std::string> extra;
    for (int i = 0; i < 100000; ++i) {
        const std::string name = folder + "\\" + std::to_string(i);
        HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            break;
        CloseHandle(h);
        extra.push_back(name);
    }
    {
        CReplaceEngine engine;
        Driver driver;
        driver.Then(Driver::Click(1022));
        int found = 0, replaced = 0;
        CString remark;
        bool raised = false;
        try {
            EXPECT_TRUE(engine.ProcessFile(path.c_str(), "foo", "foo-bar", found, replaced, remark));
        } catch (const CFileException&) {
            raised = true;
        }
        EXPECT_FALSE(raised) << "no room for a new file";
        EXPECT_EQ(std::string(remark), REMARK_CANNOT_WRITE) << "no room for a new file";
        EXPECT_GT(found, 0);
        EXPECT_EQ(replaced, found);
        EXPECT_TRUE(ReadBytes(path) == content) << "no room for a new file: the file changed";
        EXPECT_TRUE(HasOldTime(path)) << "no room for a new file";
        EXPECT_EQ(ListDir(folder).size(), extra.size() + 1) << "no room for a new file";
        printf("no room for a new file after %u more files: %s\n", static_cast<unsigned>(extra.size()),
               raised ? "raised" : "refused");
    }
    for (const std::string& name : extra)
        DeleteFileA(name.c_str());
    DeleteFileA(path.c_str());
    printf("full-disk faults met: %d\n", nFaults);
}
