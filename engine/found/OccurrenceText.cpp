/*
 * Turns an occurrence's byte range into what the user reads: two wide texts with live text around
 * them for a question, or an entry in the occurrence store for a list. Both ask the reader where
 * the live text before the occurrence begins, with the end of the byte-order mark as the furthest
 * point back.
 */
#include "engine/found/OccurrenceText.h"
#include "engine/FileReader.h"
#include "engine/ReplaceEngine.h"
#include "engine/encoding/TextEncoding.h"

namespace {
CStringW Wide(const std::wstring& s)
{
    return CStringW(s.data(), static_cast<int>(s.size()));
}
}

void COccurrenceText::MakeContexts(CFileReader& bytes, CTextEncoding& enc, uint64_t nMark, uint64_t q, uint64_t nEnd,
                                   const std::wstring& strFound, const std::wstring& strReplacement,
                                   CStringW& strFindContext, CStringW& strReplaceContext)
{
    const uint64_t nContext = CReplaceEngine::CONTEXT_LENGTH;
    const uint64_t nBackFloor = q >= nMark + nContext ? q - nContext : nMark;
    uint64_t nBefore = bytes.LiveStart(q, nBackFloor);
    // Moves the start forward by the bytes the encoding trims, telling it how many held bytes lie
    // before that start.
    nBefore += enc.TrimBefore(bytes.At(nBefore), static_cast<size_t>(q - nBefore),
                              static_cast<size_t>(nBefore - bytes.Base()), nBefore);
    std::wstring strBefore, strAfter;
    enc.AppendShown(bytes.At(nBefore), static_cast<size_t>(q - nBefore), strBefore);

    // Reading on for the after-text may move the bytes held.
    const uint64_t nRunEnd = bytes.LiveTo(q, nEnd + nContext);
    const uint64_t nAfterEnd = nEnd + nContext < nRunEnd ? nEnd + nContext : nRunEnd;
    // A live run ending at or before nEnd leaves no after-text; without the test the unsigned
    // difference would wrap.
    const size_t nAfter = nAfterEnd > nEnd ? enc.TrimAfter(bytes.At(nEnd), static_cast<size_t>(nAfterEnd - nEnd), nEnd) : 0;
    enc.AppendShown(bytes.At(nEnd), nAfter, strAfter);

    strFindContext = Wide(strBefore + strFound + strAfter);
    strReplaceContext = Wide(strBefore + strReplacement + strAfter);
}

void COccurrenceText::ListOccurrence(CFileReader& bytes, uint64_t nMark, uint64_t q, uint64_t nEnd,
                                     COccurrenceStore& occurrences, const wchar_t* lpszReplacement)
{
    // Past the limit nothing more is listed: its place is not needed.
    if (!occurrences.IsKeeping()) {
        occurrences.CountOnly();
        return;
    }
    // LINE_HISTORY is 240 bytes: with a mark of 3, q = 300 gives a floor of 60, while q = 100
    // gives 3.
    const uint64_t nFloor = q >= nMark + LINE_HISTORY ? q - LINE_HISTORY : nMark;
    occurrences.Add(bytes.LiveStart(q, nFloor), q, nEnd, lpszReplacement);
}
