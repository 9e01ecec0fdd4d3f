// The stop of a fuzz target that found a fault.
#include "qvfuzz.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace qvfuzz {

// Where reports go; the mutation driver points it past its silenced stderr.
int report_fd = 2;

void fail(const char* what) {
    static const char prefix[] = "fuzz target: ";
    ssize_t ignored = write(report_fd, prefix, sizeof prefix - 1);
    ignored = write(report_fd, what, std::strlen(what));
    ignored = write(report_fd, "\n", 1);
    (void)ignored;
    std::abort();
}

}  // namespace qvfuzz
