// CBorrowedDC: a device context the system lends for one call (the hDC of a draw request): attached on
// construction and detached on destruction, also when an exception unwinds through, never deleted.
#pragma once
#include "DC.h"

class CBorrowedDC : public CDC {
    DECLARE_DYNAMIC(CBorrowedDC)
public:
    explicit CBorrowedDC(HDC hDC);
    ~CBorrowedDC() override;
};
