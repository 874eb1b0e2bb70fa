/*
 * Slides one buffer along a file: ReadTo adds bytes at its end, Release only marks what may go,
 * and MakeRoom drops the marked bytes when the next read would not fit. Between calls the file's
 * own pointer must stand at m_nRead, where the next read goes on. Allocate comes first, and
 * SetEncoding before LiveTo and LiveStart, since Scan records no slice until then.
 */
#include "engine/FileReader.h"
#include "engine/Rewrite.h"
#include "engine/StopException.h"
#include "engine/encoding/TextEncoding.h"
#include "engine/encoding/Utf8Check.h"
#include <cstring>
#include <new>

namespace {
// The read buffer of a large file holds this many windows, so the bytes kept are moved to its front
// only now and then.
const uint64_t BUFFER_WINDOWS = 8;
const size_t SPARE_CAPACITY = static_cast<size_t>(BUFFER_WINDOWS * CFileReader::WINDOW);
}

bool CFileReader::Allocate(size_t nFind)
{
    // Rounded up to whole windows: a find text and context of WINDOW bytes together give one
    // window, one byte more gives two.
    const uint64_t nReach = (nFind + CReplaceEngine::CONTEXT_LENGTH + WINDOW - 1) / WINDOW * WINDOW;
    uint64_t nCapacity = HISTORY + WINDOW + (nReach > WINDOW ? nReach : WINDOW);
    if (nCapacity < BUFFER_WINDOWS * WINDOW)
        nCapacity = BUFFER_WINDOWS * WINDOW;
    // A small file needs no room beyond its size.
    if (nCapacity > m_nSize)
        nCapacity = m_nSize;
    // Tested in 64 bits before the cast, which in a 32-bit process could cut off the high part.
    if (nCapacity >= SIZE_MAX / 2)
        return false;
    m_nCapacity = static_cast<size_t>(nCapacity);
    if (m_pSpare && m_pSpare->pBytes && m_pSpare->nCapacity >= m_nCapacity && m_nCapacity == SPARE_CAPACITY) {
        m_buffer = std::move(m_pSpare->pBytes);
        return true;
    }
    m_buffer.reset(new (std::nothrow) char[m_nCapacity + 1]);
    return m_buffer != nullptr;
}

CFileReader::~CFileReader()
{
    // Only the usual large buffer is kept: a larger one was for one file's long find text.
    if (m_pSpare && m_buffer && m_nCapacity == SPARE_CAPACITY) {
        m_pSpare->pBytes = std::move(m_buffer);
        m_pSpare->nCapacity = m_nCapacity;
    }
}

void CFileReader::ReadTo(uint64_t nPos)
{
    uint64_t nTarget = nPos < m_nSize ? (nPos + WINDOW - 1) / WINDOW * WINDOW : m_nSize;
    if (nTarget > m_nSize)
        nTarget = m_nSize;
    if (nTarget <= m_nRead)
        return;
    MakeRoom(nTarget);
    while (m_nRead < nTarget) {
        // Not before the first window: a file that small is read whole at once, and finished rather
        // than stopped.
        if (m_nRead > 0)
            CStopException::Check(m_pStop);
        // One window at a time, each scanned while it is fresh.
        const uint64_t nWindowEnd = (m_nRead / WINDOW + 1) * WINDOW;
        const uint64_t nEnd = nWindowEnd < nTarget ? nWindowEnd : nTarget;
        const UINT nRead = m_file.Read(Local(m_nRead), static_cast<UINT>(nEnd - m_nRead));
        if (nRead == 0)
            m_nSize = nTarget = m_nRead;
        // After a read of nothing, size and target both equal m_nRead: the loop ends, and Scan can
        // close a last, partial slice.
        m_nRead += nRead;
        Scan();
    }
}

bool CFileReader::IsUtf8()
{
    // The answer covers the whole file only while m_nBase is 0, so ask before any bytes are
    // dropped from the front.
    CUtf8Check check;
    check.Feed(At(m_nBase), static_cast<size_t>(m_nRead - m_nBase));
    if (m_nRead < m_nSize && !check.IsBroken()) {
        char* pRoom = Local(m_nRead);
        const size_t nRoom = m_nCapacity - static_cast<size_t>(m_nRead - m_nBase);
        uint64_t nPos = m_nRead;
        while (nPos < m_nSize && !check.IsBroken()) {
            CStopException::Check(m_pStop);
            // Window by window, so the pass ends at the window that decides.
            uint64_t nWant = (nPos / WINDOW + 1) * WINDOW - nPos;
            if (nWant > nRoom)
                nWant = nRoom;
            const UINT nRead = m_file.Read(pRoom, static_cast<UINT>(nWant));
            if (nRead == 0)
                break;
            check.Feed(pRoom, nRead);
            nPos += nRead;
        }
        m_file.Seek(static_cast<int64_t>(m_nRead), CFile::begin);
    }
    return check.IsUtf8();
}

void CFileReader::SetEncoding(const CTextEncoding* pEncoding)
{
    m_pEncoding = pEncoding;
    m_nSlice = pEncoding->SliceSize();
    // Catches up on the slices read before the encoding was known.
    Scan();
}

void CFileReader::Release(uint64_t nKeep)
{
    if (nKeep > m_nKeep)
        m_nKeep = nKeep;
    // No before-text reaches back past nKeep.
    while (m_zero.size() > 1 && m_nFirstSlice < m_nKeep / m_nSlice) {
        m_zero.pop_front();
        ++m_nFirstSlice;
    }
}

uint64_t CFileReader::LiveTo(uint64_t pos, uint64_t nAtLeast)
{
    const uint64_t nSlice = m_nSlice;
    uint64_t k = pos / nSlice;
    // A zero position equal to the slice's end means no zero, so the run enters the next slice.
    // With slices of 100, pos 130 and a first zero at 250, slice 1 is passed and 250 returned, if
    // nAtLeast is above 200.
    while (Zero(k) == (k + 1) * nSlice && (k + 1) * nSlice < nAtLeast && (k + 1) * nSlice < m_nSize)
        ++k;
    const uint64_t nZero = Zero(k);
    return nZero < m_nSize ? nZero : m_nSize;
}

uint64_t CFileReader::LiveStart(uint64_t pos, uint64_t nFloor)
{
    const uint64_t nSlice = m_nSlice;
    uint64_t k = pos / nSlice;
    // nFloor must not lie before m_nKeep, as Release may have dropped the entries of earlier
    // slices. With slices of 100, pos 230, nFloor 50 and a zero at 40, the run starts at 100.
    while (k > 0 && k * nSlice > nFloor && Zero(k - 1) == k * nSlice)
        --k;
    const uint64_t nStart = k * nSlice;
    return nStart > nFloor ? nStart : nFloor;
}

void CFileReader::CopyTo(CRewrite& out, uint64_t nFrom, uint64_t nTo)
{
    // Up to three stretches: with the buffer holding 100 to 300, a copy of 50 to 400 takes 50
    // bytes from the file, 200 from memory and 100 from the file again.
    if (nFrom < m_nBase && nFrom < nTo) {
        const uint64_t nEnd = nTo < m_nBase ? nTo : m_nBase;
        m_file.Seek(static_cast<int64_t>(nFrom), CFile::begin);
        out.AppendFromFile(m_file, nEnd - nFrom);
        m_file.Seek(static_cast<int64_t>(m_nRead), CFile::begin);
        nFrom = nEnd;
    }
    if (nFrom < m_nRead && nFrom < nTo) {
        const uint64_t nEnd = nTo < m_nRead ? nTo : m_nRead;
        out.Append(At(nFrom), static_cast<size_t>(nEnd - nFrom));
        nFrom = nEnd;
    }
    if (nFrom < nTo) {
        const uint64_t nCopied = out.AppendFromFile(m_file, nTo - nFrom);
        m_nRead += nCopied;
        if (nCopied < nTo - nFrom)
            m_nSize = m_nRead;
        m_nBase = m_nKeep = m_nRead;
    }
}

void CFileReader::MakeRoom(uint64_t nTarget)
{
    if (nTarget - m_nBase <= m_nCapacity)
        return;
    const uint64_t nKeep = m_nKeep < m_nRead ? m_nKeep : m_nRead;
    const size_t nHeld = static_cast<size_t>(m_nRead - nKeep);
    if (nTarget - nKeep > m_nCapacity) {
        // The buffer is sized so that this cannot happen; should it, a larger one is the answer.
        const size_t nCapacity = static_cast<size_t>(nTarget - nKeep);
        std::unique_ptr<char[]> bigger(new char[nCapacity + 1]);
        memcpy(bigger.get(), At(nKeep), nHeld);
        m_buffer = std::move(bigger);
        m_nCapacity = nCapacity;
    } else {
        memmove(m_buffer.get(), At(nKeep), nHeld);
    }
    // Set last, because At() above still counts from the old base. Pointers taken from At() before
    // the move no longer fit.
    m_nBase = nKeep;
}

void CFileReader::Scan()
{
    while (m_pEncoding) {
        // Slices are recorded without gaps, so first index plus count gives the next one, even
        // after Release has popped entries.
        const uint64_t nStart = (m_nFirstSlice + m_zero.size()) * m_nSlice;
        uint64_t nEnd = nStart + m_nSlice;
        if (nEnd > m_nRead) {
            if (m_nRead < m_nSize || nStart >= m_nRead)
                return;
            nEnd = m_nRead;
        }
        m_zero.push_back(nStart + m_pEncoding->FindZero(At(nStart), static_cast<size_t>(nEnd - nStart), nStart));
    }
}

uint64_t CFileReader::Zero(uint64_t k)
{
    if (k >= m_nFirstSlice + m_zero.size())
        ReadTo((k + 1) * m_nSlice);
    // Still unrecorded after the read, the slice begins at or past the file's end, and its
    // searchable part is empty.
    if (k >= m_nFirstSlice + m_zero.size())
        return k * m_nSlice;
    return m_zero[static_cast<size_t>(k - m_nFirstSlice)];
}
