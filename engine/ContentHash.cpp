/*
 * Feeds bytes in pieces to a 64-bit XXH3 state that lives from constructor to destructor, and
 * gives the hash of the bytes added since the last Reset.
 */
#include "engine/ContentHash.h"
#include "File.h"
#include <memory>
#include <new>
// XXH3 from the system's xxHash header, built here and only here.
#define XXH_STATIC_LINKING_ONLY
#define XXH_IMPLEMENTATION
#include <xxhash.h>

namespace {
XXH3_state_t* State(void* p)
{
    return static_cast<XXH3_state_t*>(p);
}
}

CContentHash::CContentHash() : m_pState(XXH3_createState())
{
    if (!m_pState)
        throw std::bad_alloc();
    Reset();
}

CContentHash::~CContentHash()
{
    XXH3_freeState(State(m_pState));
}

void CContentHash::Reset()
{
    XXH3_64bits_reset(State(m_pState));
}

void CContentHash::Update(const void* p, size_t n)
{
    XXH3_64bits_update(State(m_pState), p, n);
}

uint64_t CContentHash::Value() const
{
    // Taking the digest leaves the state as it was, so Update may go on afterwards.
    return XXH3_64bits_digest(State(m_pState));
}

uint64_t CContentHash::OfFile(CFile& file, uint64_t& nSize)
{
    const UINT BLOCK = 0x40000;
    std::unique_ptr<char[]> buffer(new char[BLOCK]);
    CContentHash hash;
    nSize = 0;
    // Reads from wherever the file stands; if that is its end, nSize stays 0.
    while (const UINT nRead = file.Read(buffer.get(), BLOCK)) {
        hash.Update(buffer.get(), nRead);
        nSize += nRead;
    }
    return hash.Value();
}
