// CUserException: a failure the user has already been told about (a failed data check).
#pragma once
#include "Exception.h"

class CUserException : public CException {
    DECLARE_DYNAMIC(CUserException)
public:
    CStringW GetErrorMessage() const override { return CStringW(); }
};
