// CSmartHandle: owns one kernel handle and closes it exactly once, on every way out of its scope. It
// moves and never copies; its traits give the handle's invalid value and its close function.
#pragma once
#include <windows.h>

template <class Traits>
class CSmartHandle {
public:
    CSmartHandle() : m_h(Traits::Invalid()) {}
    explicit CSmartHandle(HANDLE h) : m_h(h) {}
    ~CSmartHandle() { Close(); }
    CSmartHandle(const CSmartHandle&) = delete;
    CSmartHandle& operator=(const CSmartHandle&) = delete;
    CSmartHandle(CSmartHandle&& other) noexcept : m_h(other.Detach()) {}
    CSmartHandle& operator=(CSmartHandle&& other) noexcept
    {
        if (this != &other) {
            Close();
            m_h = other.Detach();
        }
        return *this;
    }

    operator HANDLE() const { return m_h; }
    bool IsValid() const { return m_h != Traits::Invalid(); }
    HANDLE Detach()
    {
        HANDLE h = m_h;
        m_h = Traits::Invalid();
        return h;
    }
    void Close()
    {
        if (IsValid())
            Traits::Close(Detach());
    }

private:
    HANDLE m_h;
};

struct CFindHandleTraits {
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { ::FindClose(h); }
};
// A search from FindFirstFile.
typedef CSmartHandle<CFindHandleTraits> CFindHandle;

struct CFileHandleTraits {
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { ::CloseHandle(h); }
};
// A handle from CreateFile.
typedef CSmartHandle<CFileHandleTraits> CFileHandle;

struct CKernelHandleTraits {
    static HANDLE Invalid() { return nullptr; }
    static void Close(HANDLE h) { ::CloseHandle(h); }
};
// A handle that is null when there is none: a process, a token, an event, a thread.
typedef CSmartHandle<CKernelHandleTraits> CKernelHandle;
