// What the generator's fuzz targets share: which kinds a `prot` text may give
// (a list draws one of its items; a name that is no kind, or no `prot` at all,
// draws from every kind), and IPsec audit logs kept in the target's scratch
// folder (the reader opens them under the working directory: the folder must
// be one there, qvfuzz::scratch_folder(name, true)).
#pragma once

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "genvec.h"
#include "qipsec.h"

namespace qvfuzz {

inline std::string upper(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Whether the name is that of a kind; the reader draws a kind of its own for
// any other name, the empty one included.
inline bool names_kind(const std::string& name) {
    Quorvex::protocol_t kind = Quorvex::NOPROTO;
    return Quorvex::EnumString<Quorvex::protocol_t>::To(kind, name) && kind != Quorvex::NOPROTO;
}

// The kinds a `prot` text can give: every kind when there is none, or when an
// item of it names no kind.
inline bool may_be(const char* prot, bool (*which)(const std::string&)) {
    if (prot == nullptr) return true;
    const std::string list = upper(prot);
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t end = std::min(list.find(':', at), list.size());
        const std::string item = list.substr(at, end - at);
        if (which(item) || !names_kind(item)) return true;
        at = end + 1;
    }
    return false;
}

// The kinds whose records hold key pairs.
inline bool keyed(const std::string& kind) {
    for (const char* k : {"RSA", "DSA", "ECDSAFP", "ECDSAF2M", "ECDSAED", "LMS", "XMSS"})
        if (kind == k) return true;
    return false;
}
inline bool hash_based(const std::string& kind) { return kind == "LMS" || kind == "XMSS"; }
inline bool ipsec(const std::string& kind) { return kind == "IPSEC"; }

// Puts the record's audit log into the folder. A record that may be IPsec's
// and names none gets one there: the name the reader would draw lies in the
// working directory.
inline void audit_into(tinyxml2::XMLElement& security, const char* prot, const std::string& folder) {
    if (const char* log = security.Attribute("auditlog")) {
        if (*log != 0 && Quorvex::qauditlog::acceptable(log))
            security.SetAttribute("auditlog", (folder + "/" + log).c_str());
        return;
    }
    const char* name = security.Attribute("name");
    if (may_be(prot, ipsec) && (name == nullptr || upper(name) == "IPSECSA"))
        security.SetAttribute("auditlog", (folder + "/ipsec_audit.log").c_str());
}

}  // namespace qvfuzz
