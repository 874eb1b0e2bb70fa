// COccurrenceText: what the user sees of an occurrence the engine found: a question's two texts with the
// live text around it, and, for a search's list, its line and the text of that line around it.
#pragma once
#include "engine/found/OccurrenceStore.h"
#include "StringW.h"
#include <cstdint>
#include <string>

class CFileReader;
class CTextEncoding;

class COccurrenceText {
public:
    // A listed occurrence's line is shown from this far before it at most: its limit in characters of
    // four bytes at most.
    static constexpr uint64_t LINE_HISTORY = 4 * COccurrenceStore::BEFORE_CHARS;

    // A question's two texts about the occurrence [q, nEnd): what was found and its replacement, each
    // between the live text before and after it, as much of it as CONTEXT_LENGTH bytes on either side
    // hold, trimmed by the encoding. nMark: the byte-order mark's length, never shown.
    static void MakeContexts(CFileReader& bytes, CTextEncoding& enc, uint64_t nMark, uint64_t q, uint64_t nEnd,
                             const std::wstring& strFound, const std::wstring& strReplacement,
                             CStringW& strFindContext, CStringW& strReplaceContext);

    // The occurrence at [q, nEnd) into the list, with where the live text before it begins, at most
    // LINE_HISTORY bytes back; its line is counted when it is shown. Past the store's limit it is only
    // counted.
    static void ListOccurrence(CFileReader& bytes, uint64_t nMark, uint64_t q, uint64_t nEnd,
                               COccurrenceStore& occurrences, const wchar_t* lpszReplacement = nullptr);
};
