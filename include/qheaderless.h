// The header and field operations of an engine that has no packet header
// (the signature engines, the memory blob): each one only says that it is not
// there, returns nothing useful and changes neither status nor record.
#pragma once

#include <cstdint>
#include <iostream>
#include <string>

#include "qarray.h"
#include "qprotocol.h"

namespace Quorvex {

class qheaderless : public qprotocol {
public:
    using qprotocol::decap_packet;
    using qprotocol::encap_packet;
    using qprotocol::get_field;
    using qprotocol::qprotocol;

    void encap_packet(bytes_ptr&, bytes_ptr&) override { not_implemented("encap_packet"); }
    void decap_packet(bytes_ptr&, bytes_ptr&) override { not_implemented("decap_packet"); }
    qarray<uint8_t> get_hdr() override {
        not_implemented("get_hdr");
        return qarray<uint8_t>();
    }
    uint64_t get_field(field_t, qarray<uint8_t>&) override {
        not_implemented(field_operation());
        return 0;
    }
    void set_hdr(qarray<uint8_t>&) override { not_implemented("set_hdr"); }
    void set_field(field_t, uint64_t) override { not_implemented("set_field"); }

protected:
    // The class named in the notices.
    virtual const char* class_name() const = 0;
    // Where a notice goes: standard error, unless the engine has a log.
    virtual void notice(const std::string& line) { std::cerr << line << std::endl; }
    // The operation the packet-field getter's notice names (most engines'
    // notices word it as the header getter).
    virtual const char* field_operation() const { return "get_hdr"; }

private:
    void not_implemented(const char* operation) {
        notice(std::string("In ") + class_name() + "::" + operation + "(), not implemented");
    }
};

}  // namespace Quorvex
