// The floor's rewrite of one file: what any Win32 program pays under Wine to rewrite a file the way the
// engine does. Per file one exclusive open for reading and writing, the size, reads of the engine's read
// size into one buffer for the whole file, a new file beside it written in blocks, and the swap into place
// the engine's own way, keeping what the file is (CFileSwap::TakeOn and Into). No search, no copy.
#pragma once
#include <windows.h>
#include <cstddef>

enum { FLOOR_STEP_OPEN, FLOOR_STEP_READ, FLOOR_STEP_CREATE, FLOOR_STEP_WRITE, FLOOR_STEP_CLOSE, FLOOR_STEP_SWAP,
       FLOOR_STEP_COUNT };
extern const char* const FLOOR_STEP_NAMES[FLOOR_STEP_COUNT];

// Adds each step's milliseconds to pStepMs when given. False when any call failed; no new file is left.
// bByName: the swap the engine made before, by name (CFileSwap::ByName), for a comparison.
bool FloorRewrite(LPCWSTR lpszPath, size_t nReadSize, size_t nBlock, double* pStepMs = nullptr,
                  bool bByName = false);
