// Files whose names come from input files (payload files, the IPsec audit log).
//
// A file written under such a name is held to the working directory: a relative
// path without ".." components, its missing directories created under the
// working directory, no component (directory or file) a symbolic link, the file
// itself a regular file with a single link, so that a name planted in someone
// else's input can never reach a file elsewhere. A file read under such a name
// must be a regular file: a FIFO or a device would block or never end.
//
// Every file the programs read (the testbench configuration, the inputs it
// names, payload files, IKEv2 configurations) is opened through open_read, so
// a FIFO, a device or a directory under such a name is refused at once.
#pragma once

#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quorvex {
namespace safefile {

// Whether a name may be written: relative, not empty, no ".." component, and
// naming a file rather than the working directory itself.
bool writable_name(const std::string& name);

// Opens name for writing (created when missing; appending when `append`,
// otherwise truncated). Returns the descriptor, or -1 with the reason in `why`.
int open_write(const std::string& name, bool append, std::string& why);

// Opens name for reading, without blocking: only a regular file (a symbolic
// link to one included) is kept. Returns the descriptor, or -1 with the reason
// in `why`.
int open_read(const std::string& name, std::string& why);

// The whole content of the file read under name, by open_read's rules. False
// with the reason in `why` when it is refused, cannot be read or does not fit
// in memory.
bool read_all(const std::string& name, std::string& text, std::string& why);

// Parses the XML document of the file read under name into doc. XML_SUCCESS;
// XML_ERROR_FILE_NOT_FOUND, XML_ERROR_FILE_COULD_NOT_BE_OPENED or
// XML_ERROR_FILE_READ_ERROR with the reason in `why` when the file is refused
// or unreadable; or the parser's error (doc holds it, `why` stays empty).
tinyxml2::XMLError load_xml(tinyxml2::XMLDocument& doc, const std::string& name, std::string& why);

// Reads n bytes into buffer, fewer only at the end of the file (`got` says how
// many); false on a read error.
bool read_full(int fd, uint8_t* buffer, uint32_t n, uint32_t& got);

// Writes the n bytes of data; false on a write error.
bool write_all(int fd, const uint8_t* data, size_t n);

}  // namespace safefile
}  // namespace Quorvex
