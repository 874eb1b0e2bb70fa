// CMemoryException: memory could not be had.
#pragma once
#include "Exception.h"

class CMemoryException : public CException {
    DECLARE_DYNAMIC(CMemoryException)
public:
    CStringW GetErrorMessage() const override { return CStringW(L"内存不足"); }
};
