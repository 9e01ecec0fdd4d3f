// Fuzz target of the testbench configuration reader and writer: the input is
// configuration text. Besides crashes and sanitizer reports it traps when the
// file written from what was read does not read back, without a reader error,
// into the same settings, entries and responders.
#include <cstring>
#include <sstream>
#include <string>

#include "qtestcfg.h"
#include "qvfuzz.h"

using namespace Quorvex;

namespace {

// Everything the written file carries, as one text. A carriage return in a
// value (from a character reference) is written as it is and, as the XML
// library ends lines on reading, comes back as a line feed; that is the one
// difference allowed.
std::string picture(const qtestcfg& cfg) {
    std::ostringstream s;
    s << cfg.get_field<uint64_t>(SEED) << ' ' << cfg.get_field<platform_t>(PLATFORM) << ' '
      << cfg.get_field<endian_t>(ENDIAN) << ' ' << cfg.get_field<uint32_t>(PTRSIZE) << ' '
      << cfg.get_field<uint32_t>(SGTSIZE) << ' ' << cfg.get_field<uint32_t>(LOGLVL) << ' '
      << cfg.get_field<bool>(STDOUT);
    for (field_t f : {DEBUGCLR, INFOCLR, WARNCLR, ERRCLR, FATALCLR, PASSCLR})
        s << ' ' << cfg.get_field<qtestcfg::asciicolor>(f);
    std::shared_ptr<qtestcfg::entry_map> entries;
    cfg.get(entries);
    for (const auto& [key, e] : *entries) {
        s << "\n"
          << key << '|' << e.index << '|' << e.flow << '|' << e.inring << '|' << e.outring << '|'
          << e.flowsize << '|' << e.insize << '|' << e.outsize << '|' << e.flowaddr << '|' << e.inaddr << '|'
          << e.outaddr << '|' << e.input;
        for (const auto& r : e.responders)
            s << "\n  " << r.threads << '|' << r.name << '|' << r.units << '|' << r.writelatency << '|'
              << r.readlatency << '|' << r.computelatency;
    }
    std::string text = s.str();
    for (char& c : text)
        if (c == '\r') c = '\n';
    return text;
}

}  // namespace

// Every seed is a file of seeds/fuzz_qtestcfg/.
std::vector<qvfuzz::input> qvfuzz::seeds() { return {}; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Text that does not parse ends the program by design; only parsed text is read.
    tinyxml2::XMLDocument probe;
    if (probe.Parse(text.c_str()) != tinyxml2::XML_SUCCESS) return 0;
    const tinyxml2::XMLElement* root = probe.FirstChildElement();
    const char* format = root != nullptr ? root->Attribute("format") : nullptr;
    if (format == nullptr || std::strcmp(format, "testvx") != 0) return 0;

    qtestcfg first(text.c_str(), nullptr);
    first.to_xml();
    const std::string written = first.CStr();
    tinyxml2::XMLDocument check;
    qvfuzz::require(check.Parse(written.c_str()) == tinyxml2::XML_SUCCESS,
                    "written configuration does not parse");

    qtestcfg second(written.c_str(), nullptr);
    qvfuzz::require(second.status(), "written configuration reads with an error");
    qvfuzz::require(picture(first) == picture(second), "written configuration reads back differently");
    return 0;
}
