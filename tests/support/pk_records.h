// What the public-key record and engine tests share: captured standard error,
// byte arrays from vectors and back, and a record's `security` attributes.
#pragma once

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qarray.h"
#include "qsecass.h"
#include "record_xml.h"
#include "stderr_capture.h"

namespace qvtest {

inline std::shared_ptr<Quorvex::qarray<uint8_t>> to_bytes(const std::vector<uint8_t>& v) {
    return v.empty() ? std::make_shared<Quorvex::qarray<uint8_t>>()
                     : std::make_shared<Quorvex::qarray<uint8_t>>(v.data(), static_cast<uint32_t>(v.size()));
}
inline std::vector<uint8_t> of(const std::shared_ptr<Quorvex::qarray<uint8_t>>& b) {
    if (!b || b->empty()) return {};
    return std::vector<uint8_t>(b->get_ptr(), b->get_ptr() + b->get_size());
}

// The record printed by to_xml and parsed back into doc: its `security` element.
inline const tinyxml2::XMLElement* security_of(Quorvex::qsecass& sa, Quorvex::direction_t dir,
                                               tinyxml2::XMLDocument& doc) {
    const std::string text = xml_of(sa, dir);
    EXPECT_EQ(doc.Parse(text.c_str()), tinyxml2::XML_SUCCESS) << text;
    return doc.FirstChildElement("security");
}

// An element's attributes, in order.
inline std::vector<std::pair<std::string, std::string>> attrs_of(const tinyxml2::XMLElement& element) {
    std::vector<std::pair<std::string, std::string>> attrs;
    for (auto* a = element.FirstAttribute(); a; a = a->Next()) attrs.emplace_back(a->Name(), a->Value());
    return attrs;
}

// The record's `security` attributes, in order.
inline std::vector<std::pair<std::string, std::string>> attrs_of(Quorvex::qsecass& sa,
                                                                 Quorvex::direction_t dir = Quorvex::ENCAP) {
    tinyxml2::XMLDocument doc;
    return attrs_of(*security_of(sa, dir, doc));
}

// Their names in order, each followed by a space.
inline std::string attr_names(const std::vector<std::pair<std::string, std::string>>& attrs) {
    std::string names;
    for (const auto& a : attrs) names += a.first + " ";
    return names;
}
inline std::string attr(Quorvex::qsecass& sa, const std::string& name) {
    for (auto& [k, v] : attrs_of(sa))
        if (k == name) return v;
    return "?";
}

}  // namespace qvtest
