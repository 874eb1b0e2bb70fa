// CException: an error that travels from where it happens to the framework's boundary, which reports it.
#pragma once
#include "Object.h"
#include "String.h"

class CException : public CObject {
    DECLARE_DYNAMIC(CException)
public:
    // The words a person reads; empty when the error was already reported.
    virtual CString GetErrorMessage() const = 0;
    // Shows the message in a box captioned with the application's title.
    void ReportError() const;
};
