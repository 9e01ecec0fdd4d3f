// Linked into the libFuzzer binaries only: keeps a copy of standard error for
// the targets' own reports, which -close_fd_mask would otherwise swallow.
#include <unistd.h>

namespace qvfuzz {
extern int report_fd;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const int fd = dup(2);
    if (fd >= 0) qvfuzz::report_fd = fd;
    return 0;
}
