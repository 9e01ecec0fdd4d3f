// All flows of one test entry and, per flow, its packets in the order they were
// added. Streams and packets are shared with whoever built the qdata and with
// every copy it hands out; nothing is duplicated.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "qpacket.h"
#include "qstream.h"

namespace Quorvex {

class qdata {
public:
    using flow_map = std::map<std::string, std::shared_ptr<qstream>>;
    using packet_map = std::map<std::string, std::list<std::shared_ptr<qpacket>>>;

    qdata(const flow_map& flows, const packet_map& packets) : flows(flows), packets(packets) {}

    uint32_t get_flowcnt() const { return static_cast<uint32_t>(flows.size()); }
    // The packets of every flow together.
    uint32_t get_pktcnt() const;
    flow_map get_flows() const { return flows; }
    packet_map get_packets() const { return packets; }

private:
    flow_map flows;
    packet_map packets;
};

}  // namespace Quorvex
