#include "BorrowedDC.h"

IMPLEMENT_DYNAMIC(CBorrowedDC, CDC)

CBorrowedDC::CBorrowedDC(HDC hDC)
{
    Attach(hDC);
}

CBorrowedDC::~CBorrowedDC()
{
    // Detached before the base's destructor, which would delete it.
    Detach();
}
