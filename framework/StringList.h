// CStringList: a list of strings walked by position.
#pragma once
#include "Object.h"
#include "String.h"
#include <list>

struct CPositionTag {};
typedef CPositionTag* POSITION;

class CStringList : public CObject {
    DECLARE_DYNAMIC(CStringList)
public:
    // The block size is how the original grew its storage; a node list needs no hint.
    explicit CStringList(int nBlockSize = 10) { (void)nBlockSize; }

    POSITION AddTail(const CString& s);
    POSITION GetHeadPosition() const;
    // The string at rPosition; rPosition moves to the next one, or NULL after the last.
    const CString& GetNext(POSITION& rPosition) const;
    int GetCount() const { return static_cast<int>(m_list.size()); }
    bool IsEmpty() const { return m_list.empty(); }
    void RemoveAll() { m_list.clear(); }

private:
    struct Node : CPositionTag {
        CString value;
        std::list<Node>::const_iterator self;
    };
    std::list<Node> m_list;
};
