// CUtf8Check: tells, window by window, whether a whole file is strictly well-formed UTF-8 holding at
// least one byte of 0x80 or above.
#pragma once
#include <cstddef>

class CUtf8Check {
public:
    // Takes the file's next bytes. False once the file can no longer be well-formed UTF-8; then the
    // rest need not be fed.
    bool Feed(const char* p, size_t n);

    // After the file's last byte: true when all of it was well-formed (no sequence left open at its
    // end) and it held a byte of 0x80 or above. A pure ASCII file is not counted as UTF-8.
    bool IsUtf8() const { return !m_bBroken && m_nNeed == 0 && m_bHigh; }
    bool IsBroken() const { return m_bBroken; }

private:
    bool Broken()
    {
        m_bBroken = true;
        return false;
    }

    bool m_bBroken = false;
    bool m_bHigh = false;
    // A sequence cut by the end of the bytes fed so far: continuation bytes still due, and the range
    // the next one must lie in (narrower than 80..BF right after some lead bytes).
    unsigned m_nNeed = 0;
    unsigned char m_lo = 0x80;
    unsigned char m_hi = 0xBF;
};
