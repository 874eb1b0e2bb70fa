// CContentHash: a 64-bit hash of a file's content, taken piece by piece as the content goes by. It tells
// whether a file still holds what a run wrote into it; it guards against edits, not against attackers.
#pragma once
#include <atomic>
#include <windows.h>
#include <cstddef>
#include <cstdint>

class CFile;

class CContentHash {
public:
    CContentHash();
    ~CContentHash();
    CContentHash(const CContentHash&) = delete;
    CContentHash& operator=(const CContentHash&) = delete;

    void Reset();
    void Update(const void* p, size_t n);
    uint64_t Value() const;

    // The same hash of a few bytes at once.
    static uint64_t Of(const void* p, size_t n);
    // The hash of the rest of an open file, read from where it stands; nSize is set to the bytes read.
    // Raises CFileException on a read error, and CStopException where pStop is set before a read.
    static uint64_t OfFile(CFile& file, uint64_t& nSize, const std::atomic<bool>* pStop = nullptr);

private:
    void* m_pState;
};
