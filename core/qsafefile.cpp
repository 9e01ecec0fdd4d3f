/*
 * Opens files by name for reading and writing, and moves whole files or byte counts through
 * descriptors. Writes only go to relative names without "..". The directory path is walked one
 * openat at a time, creating missing directories and following no symbolic link. Every opened
 * descriptor passes the same check before it is handed out: a regular file, and for writing one
 * with a single link. read_all and load_xml build on the reading open. read_full and write_all
 * loop over short transfers and retry calls interrupted by signals.
 */
#include "qsafefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <sstream>
#include <vector>

namespace Quorvex {
namespace safefile {

namespace {

// Components of a relative name; "" and "." are dropped.
std::vector<std::string> components(const std::string& name) {
    std::vector<std::string> parts;
    std::stringstream in(name);
    std::string part;
    while (std::getline(in, part, '/'))
        if (!part.empty() && part != ".") parts.push_back(part);
    return parts;
}

// A descriptor is kept only for a regular file (with one link, when written).
int checked(int fd, bool written, std::string& why) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
    } else if (written && st.st_nlink > 1) {
        why = "the file has more than one link";
    } else {
        // Opened without blocking so that a FIFO under the name cannot hold the
        // open; the checked regular file is used blocking.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    close(fd);
    return -1;
}

}  // namespace

// The ".." test runs on the raw split, so "a/../b" is refused. Names such as "./" or "//" have no
// components left and are refused too, while "a//b/." is kept as a/b.
bool writable_name(const std::string& name) {
    if (name.empty() || name[0] == '/') return false;
    std::stringstream in(name);
    std::string part;
    while (std::getline(in, part, '/'))
        if (part == "..") return false;
    return !components(name).empty();
}

int open_write(const std::string& name, bool append, std::string& why) {
    if (!writable_name(name)) {
        why = "the name must be a relative path to a file, without \"..\"";
        return -1;
    }
    const std::vector<std::string> parts = components(name);
    // Walk down from the working directory, creating what is missing and
    // following no symbolic link.
    int dir = AT_FDCWD;
    // Every part but the last is a directory; for "out/log/x.txt" this walks out, then log, and
    // x.txt is opened inside log.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        // EEXIST is accepted so an existing directory is reused; the openat below then refuses a
        // symbolic link or a non-directory under that name.
        if (mkdirat(dir, parts[i].c_str(), 0775) != 0 && errno != EEXIST) {
            why = "cannot create directory \"" + parts[i] + "\" : " + std::strerror(errno);
            if (dir != AT_FDCWD) close(dir);
            return -1;
        }
        const int next = openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // errno is saved before close can change it.
        const int err = errno;
        // Each directory descriptor is closed once the next one is open, so at most one is held at
        // a time.
        if (dir != AT_FDCWD) close(dir);
        if (next < 0) {
            why = "\"" + parts[i] + "\" is not a directory : " + std::strerror(err);
            return -1;
        }
        dir = next;
    }
    // Not truncated at open: a file that is refused afterwards (a hard link)
    // must keep its content.
    const int fd =
        openat(dir, parts.back().c_str(),
               O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : 0), 0644);
    const int err = errno;
    if (dir != AT_FDCWD) close(dir);
    if (fd < 0) {
        why = std::strerror(err);
        return -1;
    }
    // checked closes the descriptor itself when it refuses it, so there is nothing to close here.
    if (checked(fd, true, why) < 0) return -1;
    // Truncation comes only after the link check, and never in append mode.
    if (!append && ftruncate(fd, 0) != 0) {
        why = std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

namespace {

// open_read, telling a missing file from a refused one.
int open_for_reading(const std::string& name, std::string& why, bool& missing) {
    // Unlike open_write, this takes any name, absolute or not, and follows symbolic links.
    missing = false;
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Only ENOENT counts as missing; EACCES, for example, is a refusal.
        missing = errno == ENOENT;
        why = std::strerror(errno);
        return -1;
    }
    return checked(fd, false, why);
}

constexpr const char* kTooLarge = "the file does not fit in memory";

}  // namespace

int open_read(const std::string& name, std::string& why) {
    bool missing = false;
    return open_for_reading(name, why, missing);
}

bool read_all(const std::string& name, std::string& text, std::string& why) {
    text.clear();
    const int fd = open_read(name, why);
    if (fd < 0) return false;
    bool ok = true;
    try {
        struct stat st {};
        // The size is only a reservation hint; the loop reads until end of file, so a file that
        // grows meanwhile is still read whole.
        if (fstat(fd, &st) == 0 && st.st_size > 0) text.reserve(static_cast<size_t>(st.st_size));
        char chunk[65536];
        for (;;) {
            const ssize_t r = ::read(fd, chunk, sizeof chunk);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                why = std::strerror(errno);
                ok = false;
                break;
            }
            if (r == 0) break;
            text.append(chunk, static_cast<size_t>(r));
        }
    } catch (const std::bad_alloc&) {
        why = kTooLarge;
        ok = false;
    } catch (const std::length_error&) {
        why = kTooLarge;
        ok = false;
    }
    close(fd);
    // Swapping with an empty string also releases the memory, which clear would keep.
    if (!ok) std::string().swap(text);
    return ok;
}

// The document and the reason are reset first. A missing file gives XML_ERROR_FILE_NOT_FOUND, and
// any other refusal XML_ERROR_FILE_COULD_NOT_BE_OPENED.
tinyxml2::XMLError load_xml(tinyxml2::XMLDocument& doc, const std::string& name, std::string& why) {
    doc.Clear();
    why.clear();
    bool missing = false;
    const int fd = open_for_reading(name, why, missing);
    if (fd < 0)
        return missing ? tinyxml2::XML_ERROR_FILE_NOT_FOUND : tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED;
    // Once fdopen succeeds the FILE owns the descriptor and fclose releases both, so close is
    // called only on failure.
    std::FILE* fp = fdopen(fd, "rb");
    if (fp == nullptr) {
        why = std::strerror(errno);
        close(fd);
        return tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED;
    }
    tinyxml2::XMLError result;
    try {
        result = doc.LoadFile(fp);
    } catch (const std::bad_alloc&) {
        doc.Clear();
        why = kTooLarge;
        result = tinyxml2::XML_ERROR_FILE_READ_ERROR;
    }
    std::fclose(fp);
    return result;
}

// Reads until n bytes or end of file. It returns true at end of file even when got < n, and false
// only on a read error; got then holds the bytes read so far.
bool read_full(int fd, uint8_t* buffer, uint32_t n, uint32_t& got) {
    got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, buffer + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) break;
        got += static_cast<uint32_t>(r);
    }
    return true;
}

// A write that returns 0 counts as failure, so the loop cannot spin without progress.
bool write_all(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace safefile
}  // namespace Quorvex
