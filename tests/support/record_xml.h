// A record as its to_xml writes it, for tests that compare records or look
// into their attributes. Needs no test framework: fuzz targets use it too.
#pragma once

#include <tinyxml2.h>

#include <string>

#include "qsecass.h"

namespace qvtest {

// The record's element as to_xml prints it under dir (indented, one element a line).
inline std::string xml_of(Quorvex::qsecass& r, Quorvex::direction_t dir) {
    tinyxml2::XMLPrinter printer;
    r.to_xml(printer, dir);
    return printer.CStr();
}

// The same without line breaks or indents.
inline std::string compact_xml_of(Quorvex::qsecass& r, Quorvex::direction_t dir) {
    tinyxml2::XMLPrinter printer(nullptr, true);
    r.to_xml(printer, dir);
    return printer.CStr();
}

}  // namespace qvtest
