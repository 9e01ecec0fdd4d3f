// Compiled with each target: where its seed files are (QVFUZZ_SEED_DIR).
#include "qvfuzz.h"

#ifndef QVFUZZ_SEED_DIR
#define QVFUZZ_SEED_DIR ""
#endif

const char* const qvfuzz::seed_dir = QVFUZZ_SEED_DIR;
