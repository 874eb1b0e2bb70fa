// CStringListW: a list of wide strings walked by position, as CStringList is.
#pragma once
#include "Object.h"
#include "StringList.h"
#include "StringW.h"
#include <list>

class CStringListW : public CObject {
    DECLARE_DYNAMIC(CStringListW)
public:
    explicit CStringListW(int nBlockSize = 10) { (void)nBlockSize; }

    POSITION AddTail(const CStringW& s);
    POSITION GetHeadPosition() const;
    // The string at rPosition; rPosition moves to the next one, or NULL after the last.
    const CStringW& GetNext(POSITION& rPosition) const;
    int GetCount() const { return static_cast<int>(m_list.size()); }
    bool IsEmpty() const { return m_list.empty(); }
    void RemoveAll() { m_list.clear(); }

private:
    struct Node : CPositionTag {
        CStringW value;
        std::list<Node>::const_iterator self;
    };
    std::list<Node> m_list;
};
