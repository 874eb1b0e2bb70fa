// CHandOverMessage: the record one start of the program sends the open window, and the window's reply.
// A record is a header ("MQHO", its version, its field count, the bytes of its body) and typed fields,
// each a type, flags and its bytes, so that a later version can add a field an older window skips, or,
// flagged as one it must understand, refuses. Version 1 knows two fields: a path, and the replacement
// table's file (a window that does not know it refuses the record rather than lose the table), each as
// UTF-16 text. All numbers are little-endian.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

class CHandOverMessage {
public:
    enum : uint16_t { VERSION = 1 };
    enum : uint16_t { FIELD_PATH = 1, FIELD_PAIRS = 2 };
    // A field with this flag whose type the window does not know makes it refuse the whole record.
    enum : uint16_t { FLAG_MUST_UNDERSTAND = 1 };
    // What a window takes at most: a command line holds at most 32,767 characters, so one start never
    // comes near; anything beyond is no start of the program.
    enum : uint32_t { MAX_FIELDS = 16384, MAX_PATH_CHARS = 32767, MAX_BODY_BYTES = 1024 * 1024 };
    enum : size_t { HEADER_BYTES = 12, FIELD_HEADER_BYTES = 8 };

    // The window's answer, four bytes.
    enum Reply : uint32_t {
        TAKEN = 1,    // the paths are rows, or wait in the window for a run to end
        REFUSED = 2,  // not from the program of this user, or not a record it reads: nothing added
        CLOSING = 3,  // the window is going: the start is to try again
    };

    // The record for the paths, in their order, and the table file (empty: none); empty when they are
    // beyond what a window takes.
    static std::string Build(const std::vector<std::wstring>& paths, const std::wstring& strPairs = std::wstring());
    // The body's size a header announces; false for a header that is not one of ours, of another
    // version, or announces more than a window takes.
    static bool ReadHeader(const std::string& header, uint32_t& nBodyBytes, uint16_t& nFields);
    // The paths of a body, in their order; false, and no path, for one that is malformed: a field that
    // runs past the end, a path empty, too long, holding a zero or an odd number of bytes, more fields
    // than announced, or a field that must be understood and is not. strPairs: the table file, or empty.
    static bool ReadBody(const std::string& body, uint16_t nFields, std::vector<std::wstring>& paths,
                         std::wstring& strPairs);
};
