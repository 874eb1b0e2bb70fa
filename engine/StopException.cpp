/*
 * Turns a stop flag into an exception; no flag means no stop.
 */
#include "engine/StopException.h"

void CStopException::Check(const std::atomic<bool>* pStop)
{
    if (pStop && pStop->load(std::memory_order_relaxed))
        throw CStopException();
}
