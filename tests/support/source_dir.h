// Where the checkout's files are, for tests that read pages, schemas and vectors.
// Held in one small object rather than on every test's command line, so a test's
// object does not depend on where the checkout lies.
#pragma once

extern const char* const qv_source_dir;
extern const char* const qv_vector_dir;

#define QV_SOURCE_DIR qv_source_dir
#define QV_VECTOR_DIR qv_vector_dir
