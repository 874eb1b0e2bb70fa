/*
 * Defines what DECLARE_DYNAMIC declares in CUserException, with CException as its base.
 */
#include "UserException.h"

IMPLEMENT_DYNAMIC(CUserException, CException)
