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
    bool IsUtf8() const { return !m_bBroken && !OwesContinuation() && m_bHigh; }
    bool IsBroken() const { return m_bBroken; }

private:
    // Whether the last three bytes fed leave a sequence open.
    bool OwesContinuation() const { return m_p1 >= 0xC0 || m_p2 >= 0xE0 || m_p3 >= 0xF0; }
    bool Step(unsigned char b);
    size_t FeedBlocks(const unsigned char* p, size_t n);

    bool m_bBroken = false;
    bool m_bHigh = false;
    // The last three bytes fed, the latest first: all a byte's rules look back to.
    unsigned char m_p1 = 0;
    unsigned char m_p2 = 0;
    unsigned char m_p3 = 0;
};
