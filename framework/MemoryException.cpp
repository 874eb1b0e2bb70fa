/*
 * Defines the run-time class record by which IsKindOf recognises this exception.
 */
#include "MemoryException.h"

IMPLEMENT_DYNAMIC(CMemoryException, CException)
