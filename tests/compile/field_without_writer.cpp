// Compiled by ctest, never linked: a field written as stored whose value type
// has no attribute writer must not compile (QV_WRITTEN_AS_STORED); the same
// field given its writer must.
#include <tuple>

#include "qrecord_fields.h"

namespace Quorvex {

struct no_writer {
    int n = 0;
};

struct sample : qsecass {
    static const auto& fields() {
        static const auto list = make_record_fields<sample>(
            report_field_line, std::make_tuple(field_access<uint32_t>{"get : ", "set : ", 0}),
#ifdef QV_WRITTEN_AS_STORED
            std::make_tuple(field(SPI, &sample::spi, "spi"), field(SEQNUM, &sample::value, "value")));
#else
            std::make_tuple(
                field(SPI, &sample::spi, "spi"),
                field(SEQNUM, &sample::value, "value").writes([](const sample& s) { return s.value.n; })));
#endif
        return list;
    }
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t) override {
        fields().write_element(printer, "s", *this);
    }

    uint32_t spi = 0;
    no_writer value;
};

}  // namespace Quorvex
