// CException: an error that travels from where it happens to the framework's boundary, which reports it.
#pragma once
#include "Object.h"
#include "StringW.h"

class CException : public CObject {
    DECLARE_DYNAMIC(CException)
public:
    // The words a person reads, as wide text, since they may name a file; empty when the error was
    // already reported.
    virtual CStringW GetErrorMessage() const = 0;
    // Shows the message in a box captioned with the application's title.
    void ReportError() const;
};
