/*
 * Walks a linked list by using node addresses as positions, which stay valid while strings are
 * added because list nodes do not move.
 */
#include "StringListW.h"

IMPLEMENT_DYNAMIC(CStringListW, CObject)

POSITION CStringListW::AddTail(const CStringW& s)
{
    m_list.emplace_back();
    Node& n = m_list.back();
    n.value = s;
    // The node keeps its own iterator so that GetNext can step on from a bare POSITION.
    n.self = std::prev(m_list.end());
    return &n;
}

POSITION CStringListW::GetHeadPosition() const
{
    return m_list.empty() ? nullptr : const_cast<Node*>(&m_list.front());
}

const CStringW& CStringListW::GetNext(POSITION& rPosition) const
{
    const Node* n = static_cast<const Node*>(rPosition);
    auto next = std::next(n->self);
    rPosition = next == m_list.end() ? nullptr : const_cast<Node*>(&*next);
    return n->value;
}
