#include "engine/match/PairAutomaton.h"
#include "engine/encoding/LeadBytes.h"
#include <algorithm>

namespace {
// A node with this many children or more gets a row of its own, as long as the rows stay within the
// budget; the busiest are near the root, which the numbering puts first.
const size_t ROW_CHILDREN = 8;
const size_t MAX_ROWS = 4096;  // 4 MiB
// Up to this many children are looked through one by one; more by halving.
const size_t SCAN_CHILDREN = 8;
}

CPairAutomaton::CPairAutomaton(const std::vector<std::string>& texts, const CLeadBytes* pLeads)
{
    bool lead[256] = {};
    if (pLeads) {
        for (int b = 0; b < 256; ++b)
            lead[b] = pLeads->IsLead(static_cast<unsigned char>(b));
    }
    Build(texts, lead);
}

CPairAutomaton::CPairAutomaton(const std::vector<std::string>& texts, Units)
{
    bool lead[256];
    std::fill(lead, lead + 256, true);
    Build(texts, lead);
}

void CPairAutomaton::Build(const std::vector<std::string>& texts, const bool* lead)
{
    // The texts in byte order, equal texts in table order, so that the trie is made with each node's
    // children in byte order and the first pair of equal texts comes first.
    std::vector<uint32_t> order;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (!texts[i].empty())
            order.push_back(static_cast<uint32_t>(i));
    }
    std::sort(order.begin(), order.end(), [&texts](uint32_t a, uint32_t b) {
        const int c = texts[a].compare(texts[b]);
        return c < 0 || (c == 0 && a < b);
    });

    // The trie as first child and next sibling, node 0 its root; path holds the last text's nodes,
    // the only ones that can still take children.
    std::vector<uint32_t> first(1, 0), next(1, 0), pair(1, NO_PAIR);
    std::vector<unsigned char> byte(1, 0);
    std::vector<uint32_t> path(1, 0);
    const std::string* pPrev = nullptr;
    for (uint32_t k : order) {
        const std::string& text = texts[k];
        size_t nCommon = 0;
        if (pPrev) {
            while (nCommon < text.size() && nCommon < pPrev->size() && text[nCommon] == (*pPrev)[nCommon])
                ++nCommon;
        }
        const size_t nPrev = pPrev ? pPrev->size() : 0;
        path.resize(text.size() + 1 > path.size() ? text.size() + 1 : path.size());
        for (size_t d = nCommon; d < text.size(); ++d) {
            const uint32_t n = static_cast<uint32_t>(first.size());
            first.push_back(0);
            next.push_back(0);
            pair.push_back(NO_PAIR);
            byte.push_back(static_cast<unsigned char>(text[d]));
            // The last text went on past the common part by a smaller byte: its node there is the last
            // child so far. Otherwise the parent is new, or was a whole text, and has no children.
            if (d == nCommon && nPrev > d)
                next[path[d + 1]] = n;
            else
                first[path[d]] = n;
            path[d + 1] = n;
        }
        uint32_t& nPair = pair[path[text.size()]];
        if (nPair == NO_PAIR)
            nPair = k;
        if (text.size() > m_nLongest)
            m_nLongest = text.size();
        pPrev = &text;
    }
    path.clear();
    path.shrink_to_fit();

    // Numbered breadth first, after the two nodes that match nothing: a node's children are numbers
    // in a row, and every node comes after the nodes its failure link can lead to.
    const size_t nNodes = first.size() + 1;
    m_nodes.assign(nNodes, Node());
    m_in.assign(nNodes, 0);
    m_nodes[SKIP].bMid = 1;
    std::vector<uint32_t> queue;
    queue.reserve(first.size());
    queue.push_back(0);
    for (size_t q = 0; q < queue.size(); ++q) {
        const uint32_t u = queue[q];
        Node& node = m_nodes[q == 0 ? 0 : q + 1];
        node.nFirst = static_cast<uint32_t>(queue.size() + 1);
        for (uint32_t c = first[u]; c != 0; c = next[c]) {
            const uint32_t id = static_cast<uint32_t>(queue.size() + 1);
            Node& child = m_nodes[id];
            child.nDepth = node.nDepth + 1;
            child.bMid = !node.bMid && lead[byte[c]];
            child.nPair = pair[c];
            m_in[id] = byte[c];
            ++node.nCount;
            queue.push_back(c);
        }
    }
    std::vector<uint32_t>().swap(queue);
    std::vector<uint32_t>().swap(first);
    std::vector<uint32_t>().swap(next);
    std::vector<uint32_t>().swap(pair);
    std::vector<unsigned char>().swap(byte);

    // The root's row is whole: a byte that begins no text leads back to the root, or, a lead byte, to
    // the node that waits for the rest of its character; from there any byte leads to the root.
    const size_t nRootCount = m_nodes[ROOT].nCount;
    const uint32_t nRootFirst = m_nodes[ROOT].nFirst;
    m_rows.assign(2 * 256, ROOT);
    for (int b = 0; b < 256; ++b)
        m_rows[b] = lead[b] ? uint32_t(SKIP) : uint32_t(ROOT);
    for (size_t k = 0; k < nRootCount; ++k)
        m_rows[m_in[nRootFirst + k]] = static_cast<uint32_t>(nRootFirst + k);
    m_nodes[ROOT].nFirst = 0;
    m_nodes[ROOT].nCount = DENSE;
    m_nodes[SKIP].nFirst = 256;
    m_nodes[SKIP].nCount = DENSE;
    for (size_t id = 2; id < nNodes && m_rows.size() < MAX_ROWS * 256; ++id) {
        Node& node = m_nodes[id];
        if (node.nCount < ROW_CHILDREN)
            continue;
        const size_t nRow = m_rows.size();
        m_rows.resize(nRow + 256, NONE);
        for (size_t k = 0; k < node.nCount; ++k)
            m_rows[nRow + m_in[node.nFirst + k]] = static_cast<uint32_t>(node.nFirst + k);
        node.nFirst = static_cast<uint32_t>(nRow);
        node.nCount = DENSE;
    }
    m_rows.shrink_to_fit();

    // Failure links and outputs, breadth first: a child's link is where its parent's link goes on its
    // byte, and the longest text that ends at a node is its own or its link's.
    for (size_t id = 0; id < nNodes; ++id) {
        if (id == SKIP)
            continue;
        const Node& node = m_nodes[id];
        const bool bRow = node.nCount == DENSE;
        const size_t nChildren = bRow ? 256 : node.nCount;
        for (size_t k = 0; k < nChildren; ++k) {
            const uint32_t c = bRow ? m_rows[node.nFirst + k] : static_cast<uint32_t>(node.nFirst + k);
            if (c <= SKIP)
                continue;
            Node& child = m_nodes[c];
            if (id == ROOT)
                child.nFail = child.bMid ? uint32_t(SKIP) : uint32_t(ROOT);
            else
                child.nFail = Step(node.nFail, m_in[c]);
            child.nOut = child.nPair != NO_PAIR ? c : m_nodes[child.nFail].nOut;
        }
    }
}

uint32_t CPairAutomaton::Child(const Node& node, unsigned char b) const
{
    if (node.nCount == DENSE)
        return m_rows[node.nFirst + b];
    const unsigned char* in = m_in.data() + node.nFirst;
    if (node.nCount <= SCAN_CHILDREN) {
        for (size_t k = 0; k < node.nCount; ++k) {
            if (in[k] == b)
                return node.nFirst + static_cast<uint32_t>(k);
        }
        return NONE;
    }
    const unsigned char* q = std::lower_bound(in, in + node.nCount, b);
    return q != in + node.nCount && *q == b ? node.nFirst + static_cast<uint32_t>(q - in) : NONE;
}

uint32_t CPairAutomaton::Step(uint32_t s, unsigned char b) const
{
    for (;;) {
        const Node& node = m_nodes[s];
        const uint32_t t = Child(node, b);
        // The root's and the waiting node's rows are whole.
        if (t != NONE || s <= SKIP)
            return t;
        s = node.nFail;
    }
}

bool CPairAutomaton::Find(const char* p, size_t nFrom, size_t nStarts, size_t nEnd, Hit& hit) const
{
    if (nStarts > nEnd)
        nStarts = nEnd;
    if (nFrom >= nStarts) {
        hit.nResume = nFrom;
        return false;
    }
    const unsigned char* t = reinterpret_cast<const unsigned char*>(p);
    const Node* nodes = m_nodes.data();
    uint32_t s = ROOT;
    size_t i = nFrom;
    // Most bytes end no text: on to the first that does.
    while (i < nStarts) {
        s = Step(s, t[i++]);
        if (nodes[s].nOut)
            break;
    }
    bool bMid = nodes[s].bMid != 0;  // at nStarts, when i has come to it
    size_t nBest = SIZE_MAX;
    uint32_t nBestNode = 0;
    for (;;) {
        if (const uint32_t nOut = nodes[s].nOut) {
            const size_t nAt = i - nodes[nOut].nDepth;
            // At the same start, a text that ends later is longer.
            if (nAt < nStarts && nAt <= nBest) {
                nBest = nAt;
                nBestNode = nOut;
            }
        }
        // Every text still open began where the node's text begins or later.
        const size_t nOpen = i - nodes[s].nDepth;
        if (nBest != SIZE_MAX ? nOpen > nBest : nOpen >= nStarts)
            break;
        if (i >= nEnd)
            break;
        s = Step(s, t[i++]);
        if (i == nStarts)
            bMid = nodes[s].bMid != 0;
    }
    if (nBest == SIZE_MAX) {
        hit.nResume = bMid ? nStarts + 1 : nStarts;
        return false;
    }
    hit.nStart = nBest;
    hit.nLength = nodes[nBestNode].nDepth;
    hit.nPair = nodes[nBestNode].nPair;
    return true;
}
