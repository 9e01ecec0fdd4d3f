/*
 * Prints two record diagnostics to standard error: a text followed by a field's name, and a
 * missing copy source.
 */
#include "qsecass.h"

#include <iostream>

namespace Quorvex {

void report_field_line(const char* text, field_t field) {
    std::cerr << text << field_name(field) << std::endl;
}

void report_no_source(const char* record) {
    std::cerr << "In " << record << "::" << record << "(), no record to copy from" << std::endl;
}

}  // namespace Quorvex
