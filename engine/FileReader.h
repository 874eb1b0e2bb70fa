// CFileReader: a file's bytes as the search reads them, in windows, a window ahead of the search and with
// enough behind it for a question's before-text; and where, in each slice, the searchable part ends.
#pragma once
#include "engine/ReplaceEngine.h"
#include "File.h"
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

class CRewrite;
class CTextEncoding;

// The bytes are read into one buffer that holds only what the search and the context texts still need.
// Once the file's encoding is known, each of its slices is scanned for the zero that ends its searchable
// part as soon as it is in, while it is still in the cache. Positions are offsets in the file: 64 bits,
// whatever the process.
class CFileReader {
public:
    static constexpr uint64_t WINDOW = CReplaceEngine::READ_WINDOW_SIZE;
    // The search reads this far ahead of itself; a file no longer than this is in memory once the first
    // window is searched, and its encoding is decided without a read of its own.
    static constexpr uint64_t READ_AHEAD = 2 * WINDOW;
    // Bytes kept behind the search when it moves to the next window: room for the before-text of any
    // occurrence still to come.
    static constexpr uint64_t HISTORY = 2 * CReplaceEngine::CONTEXT_LENGTH;

    // A buffer in pSpare, if any, is taken when it is large enough, and a large one is left there at the end.
    CFileReader(CFile& file, uint64_t nSize, CReplaceEngine::ReadBuffer* pSpare = nullptr)
        : m_file(file), m_pSpare(pSpare), m_nSize(nSize)
    {
    }
    ~CFileReader();

    // False when the memory cannot be had. Room for a window and the next one, for the bytes kept behind
    // the search, and for a find text and an after-text reaching past the window.
    bool Allocate(size_t nFind);

    // Reads on to nPos at least, up to a window boundary or the end of the file. A file that ends sooner
    // than its size said ends there.
    void ReadTo(uint64_t nPos);

    // Whether the whole file is well-formed UTF-8 holding a byte of 0x80 or above. The bytes held are
    // checked where they are; the rest of the file, if any, is read through the room behind them in a
    // pass of its own that stops as soon as the answer is no, after which the reads go on from where
    // they were.
    bool IsUtf8();

    // From here on, each window read after the file's first looks at pStop, and raises CStopException
    // when it is set; a file held whole already is not stopped.
    void SetStop(const std::atomic<bool>* pStop) { m_pStop = pStop; }

    // From here on, slices are the encoding's and its zero ends their searchable part.
    void SetEncoding(const CTextEncoding* pEncoding);
    uint64_t Slice() const { return m_nSlice; }

    // The bytes before nKeep are no longer needed. Called with rising positions, each already read.
    void Release(uint64_t nKeep);

    // What the search may see: in every slice counted from the file's start, the bytes from the slice's
    // first zero to its end are not searched; the rest is live. LiveTo: the end of the searchable run
    // that holds live position pos when it ends before nAtLeast; otherwise a position at or past nAtLeast
    // (or the end of the file) up to which the run goes on.
    uint64_t LiveTo(uint64_t pos, uint64_t nAtLeast);
    // Start of the searchable run that holds live position pos, looking back no further than nFloor.
    uint64_t LiveStart(uint64_t pos, uint64_t nFloor);

    // Puts the bytes [nFrom, nTo) into out unchanged. Those no longer held are read again from the file
    // (the stretch before the first replacement); those not read yet go from the file straight into out
    // (the tail), after which nothing more is held.
    void CopyTo(CRewrite& out, uint64_t nFrom, uint64_t nTo);

    // The byte at file position nPos, which must be held: at or after Base(), before the read end.
    const char* At(uint64_t nPos) const { return m_buffer.get() + static_cast<size_t>(nPos - m_nBase); }
    uint64_t Base() const { return m_nBase; }
    uint64_t Size() const { return m_nSize; }

private:
    char* Local(uint64_t nPos) { return m_buffer.get() + static_cast<size_t>(nPos - m_nBase); }
    // Moves the bytes still needed to the front when a read up to nTarget would not fit behind them.
    void MakeRoom(uint64_t nTarget);
    // Records the first zero of every slice read whole, and of the last one once the file is read.
    void Scan();
    // Position of the first byte of slice k that ends its searchable part, or of the slice's end.
    uint64_t Zero(uint64_t k);

    CFile& m_file;
    CReplaceEngine::ReadBuffer* m_pSpare;
    const std::atomic<bool>* m_pStop = nullptr;
    std::unique_ptr<char[]> m_buffer;
    size_t m_nCapacity = 0;
    uint64_t m_nSize;
    uint64_t m_nBase = 0;   // file position of the buffer's first byte
    uint64_t m_nRead = 0;   // the file is read up to here
    uint64_t m_nKeep = 0;   // bytes before this may go
    const CTextEncoding* m_pEncoding = nullptr;
    uint64_t m_nSlice = 1;
    uint64_t m_nFirstSlice = 0;
    std::deque<uint64_t> m_zero;  // Zero() of the slices from m_nFirstSlice on that have been scanned
};
