// CBinaryCheck: tells a file that is no text (a program, a picture, an archive) from its first bytes.
#pragma once
#include <cstddef>

class CBinaryCheck {
public:
    enum { HEAD_SIZE = 8192 };  // how much of a file's start is looked at

    // p[0, n) is the file's start: all of it, or at least its first HEAD_SIZE bytes. True when those
    // HEAD_SIZE bytes hold a zero byte and the file does not begin with a UTF-16 byte-order mark, whose
    // text is full of zero bytes.
    static bool IsBinary(const char* p, size_t n);
};
