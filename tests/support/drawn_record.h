// A drawn record as its generated file writes it, whatever the stream's kind,
// for the tests that look into what was drawn from given values.
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <map>
#include <string>

#include "EnumString"
#include "genvec_input.h"
#include "qengines.h"
#include "qkinds.h"
#include "qstream.h"
#include "record_xml.h"

namespace qvtest {

using attributes = std::map<std::string, std::string>;

// The attributes of the element an XML text holds (none when it holds none).
inline attributes attributes_of(const std::string& xml) {
    attributes out;
    tinyxml2::XMLDocument doc;
    if (xml.empty() || doc.Parse(xml.c_str()) != tinyxml2::XML_SUCCESS || !doc.RootElement()) return out;
    for (const tinyxml2::XMLAttribute* a = doc.RootElement()->FirstAttribute(); a; a = a->Next())
        out[a->Name()] = a->Value();
    return out;
}

// The stream's record as its generated file writes it, under the stream's
// direction; empty when the stream holds none (one line on standard error).
inline std::string record_text(Quorvex::qstream& stream) {
    using namespace Quorvex;
    const qengines::row* row = qengines::find(stream.get_field<protocol_t>(TYPE));
    const qengines::record_ptr record = row ? row->from_stream(stream) : nullptr;
    return record ? xml_of(*record, stream.get_field<direction_t>(DIRECTION)) : "";
}

// The attributes of the record a drawing made (none when it made none).
inline attributes written(const drawing& d) {
    const auto stream = d.stream();
    return stream ? attributes_of(record_text(*stream)) : attributes();
}

// The `name` of the security element of the kind a `prot` attribute names.
inline std::string record_name(const std::string& prot) {
    Quorvex::protocol_t kind;
    const char* name = Quorvex::EnumString<Quorvex::protocol_t>::To(kind, prot) ? Quorvex::qkinds::record(kind) : nullptr;
    EXPECT_NE(name, nullptr) << "no kind of stream is called " << prot;
    return name ? name : "";
}

}  // namespace qvtest
