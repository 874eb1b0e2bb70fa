// CMemoryException: memory could not be had.
#pragma once
#include "Exception.h"

class CMemoryException : public CException {
    DECLARE_DYNAMIC(CMemoryException)
public:
    CString GetErrorMessage() const override { return CString("内存不足"); }
};
