/*
 * Defines both checkout directory paths from macros given at compile time.
 */
#include "source_dir.h"

const char* const qv_source_dir = QV_SOURCE_DIR_TEXT;
const char* const qv_vector_dir = QV_VECTOR_DIR_TEXT;
