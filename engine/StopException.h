// CStopException: raised by a file's reads once a stop has been asked for: the file's work ends there,
// the file as it was and its new file gone.
#pragma once
#include <atomic>

class CStopException {
public:
    // Raises one when pStop is given and set. Called once a window of reading, never per byte.
    static void Check(const std::atomic<bool>* pStop);
};
