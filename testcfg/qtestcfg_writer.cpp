// Writer of the .testvx vocabulary: the file it writes reads back into the same
// settings, entries and responders.
#include <iostream>
#include <stdexcept>
#include <string>

#include "qtestcfg.h"

namespace Quorvex {

void qtestcfg::to_xml() {
    try {
        if (!out_path_.empty() && !is_open())
            throw std::runtime_error("output file " + out_path_ + " is not open");
        OpenElement("testvx");
        PushAttribute("ver", "5.2.2");
        PushAttribute("format", "testvx");
        PushAttribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
        PushAttribute("xsi:noNamespaceSchemaLocation", "../schema/testvx.xsd");

        OpenElement("general");
        PushAttribute("seed", seed_);
        PushAttribute("platform", EnumString<platform_t>::From(platform_).c_str());
        // As read: the configuration regenerated from a LITTLE run replays LITTLE.
        PushAttribute("endian", EnumString<endian_t>::From(endian_).c_str());
        PushAttribute("ptrsize", ptrsize_);
        PushAttribute("sgtsize", sgtsize_);
        PushAttribute("loglvl", loglvl_);
        PushAttribute("stdout", stdout_);
        PushAttribute("debugclr", InterfaceVx::qlogger::toStr(debugclr_).c_str());
        PushAttribute("infoclr", InterfaceVx::qlogger::toStr(infoclr_).c_str());
        PushAttribute("warnclr", InterfaceVx::qlogger::toStr(warnclr_).c_str());
        PushAttribute("errclr", InterfaceVx::qlogger::toStr(errclr_).c_str());
        PushAttribute("fatalclr", InterfaceVx::qlogger::toStr(fatalclr_).c_str());
        PushAttribute("passclr", InterfaceVx::qlogger::toStr(passclr_).c_str());
        CloseElement();

        for (const auto& [index, entry] : entries_) write_entry(index, entry);
        CloseElement();
        Putc('\n');  // a printer that starts below depth 0 ends without a line end

        if (!out_path_.empty() && !close()) throw std::runtime_error("could not write " + out_path_);
    } catch (const std::exception& e) {
        std::cerr << "In qtestcfg::to_xml, " << e.what() << '\n';
        read_status_ = false;
    }
}

// The map key is the index written everywhere: the reader files each ring and
// responder under the index it carries, so all of them must name their entry.
void qtestcfg::write_entry(int key, const tstcfg& entry) {
    const uint32_t index = static_cast<uint32_t>(key);
    OpenElement("flowring");
    PushAttribute("name", entry.flow.c_str());
    PushAttribute("index", index);
    PushAttribute("size", entry.flowsize);
    PushAttribute("addr", entry.flowaddr);
    PushComment(("Connection " + std::to_string(index)).c_str());

    OpenElement("inring");
    PushAttribute("name", entry.inring.c_str());
    PushAttribute("index", index);
    PushAttribute("flow", entry.flow.c_str());
    PushAttribute("size", entry.insize);
    PushAttribute("addr", entry.inaddr);
    PushAttribute("input", entry.input.c_str());
    CloseElement();

    for (const tstresp& responder : entry.responders) {
        OpenElement("responder");
        PushAttribute("name", responder.name.c_str());
        PushAttribute("index", index);
        PushAttribute("threads", responder.threads);
        PushAttribute("flow", entry.flow.c_str());
        PushAttribute("input", entry.inring.c_str());
        PushAttribute("output", entry.outring.c_str());
        PushAttribute("units", responder.units.c_str());
        PushAttribute("writelatency", responder.writelatency.c_str());
        PushAttribute("readlatency", responder.readlatency.c_str());
        PushAttribute("computelatency", responder.computelatency.c_str());
        CloseElement();
    }

    OpenElement("outring");
    PushAttribute("name", entry.outring.c_str());
    PushAttribute("index", index);
    PushAttribute("flow", entry.flow.c_str());
    PushAttribute("size", entry.outsize);
    PushAttribute("addr", entry.outaddr);
    CloseElement();
    CloseElement();
}

}  // namespace Quorvex
