/*
 * Searches a bounded head for a zero byte, letting files with UTF-16 marks pass as text.
 */
#include "engine/encoding/BinaryCheck.h"
#include <cstring>

bool CBinaryCheck::IsBinary(const char* p, size_t n)
{
    if (n >= 2 && ((p[0] == '\xFF' && p[1] == '\xFE') || (p[0] == '\xFE' && p[1] == '\xFF')))
        return false;
    const size_t nHead = HEAD_SIZE;
    return memchr(p, 0, n < nHead ? n : nHead) != nullptr;
}
