// CCmdTarget: an object with a message map, the table that binds messages and notifications to handlers.
#pragma once
#include "Object.h"
#include <windows.h>

class CCmdTarget;
typedef void (CCmdTarget::*MQ_PMSG)();

// How a handler is called; the signature of each kind is written next to its macro.
enum MQ_SIG {
    mqSigEnd = 0,
    mqSigVoid,          // void OnX()
    mqSigSysCommand,    // void OnSysCommand(UINT nID, LPARAM lParam)
    mqSigHCursor,       // HCURSOR OnQueryDragIcon()
    mqSigNotify,        // void OnX(NMHDR* pNMHDR, LRESULT* pResult)
    mqSigMessage,       // LRESULT OnX(WPARAM wParam, LPARAM lParam)
};

struct CMessageMapEntry {
    UINT nMessage;  // WM_COMMAND and WM_NOTIFY entries also match nCode and nID
    UINT nCode;
    UINT nID;
    MQ_SIG nSig;
    MQ_PMSG pfn;
};

struct CMessageMap {
    const CMessageMap* (*pfnGetBaseMap)();
    const CMessageMapEntry* lpEntries;
};

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() {}

    // Finds the first entry for the message, walking from this class's map to its bases' maps.
    const CMessageMapEntry* FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const;

protected:
    static const CMessageMap* GetThisMessageMap();
    virtual const CMessageMap* GetMessageMap() const;
};

#define DECLARE_MESSAGE_MAP()                                           \
protected:                                                              \
    static const CMessageMap* GetThisMessageMap();                      \
    const CMessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                          \
    const CMessageMap* theClass::GetMessageMap() const {                \
        return GetThisMessageMap();                                     \
    }                                                                   \
    const CMessageMap* theClass::GetThisMessageMap() {                  \
        typedef theClass ThisClass;                                     \
        typedef baseClass TheBaseClass;                                 \
        static_assert(sizeof(ThisClass) > 0, "");                       \
        static const CMessageMapEntry entries[] = {

#define END_MESSAGE_MAP()                                               \
            {0, 0, 0, mqSigEnd, nullptr}};                              \
        static const CMessageMap map = {                                \
            &TheBaseClass::GetThisMessageMap, entries};                 \
        return &map;                                                    \
    }

// The static_cast checks the handler's signature and adjusts for its class; only then is the
// signature erased, to be restored by the dispatcher from the entry's kind.
#define MQ_HANDLER(R, Args, fn) MqErase(static_cast<R (CCmdTarget::*) Args>(&ThisClass::fn))

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcast-function-type"
template <class R, class... A>
inline MQ_PMSG MqErase(R (CCmdTarget::*pfn)(A...))
{
    return reinterpret_cast<MQ_PMSG>(pfn);
}

template <class R, class... A>
inline R (CCmdTarget::*MqRestore(MQ_PMSG pfn))(A...)
{
    return reinterpret_cast<R (CCmdTarget::*)(A...)>(pfn);
}
#pragma GCC diagnostic pop

// void OnX()
#define ON_COMMAND(id, fn) {WM_COMMAND, 0, (UINT)(id), mqSigVoid, MQ_HANDLER(void, (), fn)},
// void OnX()
#define ON_BN_CLICKED(id, fn) {WM_COMMAND, BN_CLICKED, (UINT)(id), mqSigVoid, MQ_HANDLER(void, (), fn)},
// void OnX(NMHDR* pNMHDR, LRESULT* pResult)
#define ON_NOTIFY(code, id, fn) \
    {WM_NOTIFY, (UINT)(code), (UINT)(id), mqSigNotify, MQ_HANDLER(void, (NMHDR*, LRESULT*), fn)},
// LRESULT OnX(WPARAM wParam, LPARAM lParam)
#define ON_MESSAGE(msg, fn) {(UINT)(msg), 0, 0, mqSigMessage, MQ_HANDLER(LRESULT, (WPARAM, LPARAM), fn)},
// void OnPaint()
#define ON_WM_PAINT() {WM_PAINT, 0, 0, mqSigVoid, MQ_HANDLER(void, (), OnPaint)},
// void OnDestroy()
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, mqSigVoid, MQ_HANDLER(void, (), OnDestroy)},
// void OnSysCommand(UINT nID, LPARAM lParam)
#define ON_WM_SYSCOMMAND() \
    {WM_SYSCOMMAND, 0, 0, mqSigSysCommand, MQ_HANDLER(void, (UINT, LPARAM), OnSysCommand)},
// HCURSOR OnQueryDragIcon()
#define ON_WM_QUERYDRAGICON() \
    {WM_QUERYDRAGICON, 0, 0, mqSigHCursor, MQ_HANDLER(HCURSOR, (), OnQueryDragIcon)},
