/*
 * Finds the handler entry for a message by walking linked static tables, from the object's own
 * class towards its bases. This class's empty table is the last link.
 */
#include "CmdTarget.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const CMessageMap* CCmdTarget::GetThisMessageMap()
{
    // The null base link is what ends the walk in FindMessageEntry.
    static const CMessageMapEntry entries[] = {{0, 0, 0, mqSigEnd, nullptr}};
    static const CMessageMap map = {nullptr, entries};
    return &map;
}

const CMessageMap* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

const CMessageMapEntry* CCmdTarget::FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const
{
    // GetMessageMap is virtual, so the most derived table comes first and its entry wins over a
    // base's.
    for (const CMessageMap* pMap = GetMessageMap(); pMap;
         pMap = pMap->pfnGetBaseMap ? pMap->pfnGetBaseMap() : nullptr) {
        for (const CMessageMapEntry* e = pMap->lpEntries; e->nSig != mqSigEnd; ++e) {
            if (e->nMessage != nMessage)
                continue;
            if (nMessage == WM_COMMAND || nMessage == WM_NOTIFY) {
                // A plain ON_COMMAND entry matches any notification code of its id.
                const bool codeMatches = e->nCode == nCode || (nMessage == WM_COMMAND && e->nCode == 0);
                if (e->nID != nID || !codeMatches)
                    continue;
            }
            return e;
        }
    }
    return nullptr;
}
