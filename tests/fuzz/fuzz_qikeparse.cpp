// Fuzz target of the IKEv2 configuration reader: the input is configuration
// text. Text that does not parse must end in the typed load failure and
// nothing else; what is read keeps every address the width of its field, every
// mask as long as its address, and every policy under the key its selectors make.
#include <string>

#include "qikeparse.h"
#include "qvfuzz.h"

using namespace Quorvex;

namespace {

bool sized(const qarray<uint8_t>& address, const qarray<uint8_t>& mask, uint32_t n) {
    return address.get_size() == n && mask.get_size() == n;
}

std::string masked(const qarray<uint8_t>& address, const qarray<uint8_t>& mask) {
    qarray<uint8_t> m = address;
    m &= mask;
    return m.to_string(false, 0, false);
}

}  // namespace

// Every seed is a file of seeds/fuzz_qikeparse/.
std::vector<qvfuzz::input> qvfuzz::seeds() { return {}; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::shared_ptr<qikeparse::qikecfg> cfg;
    try {
        qikeparse reader(text.c_str(), nullptr);
        reader.get(cfg);
    } catch (const qikeparse::load_error&) {
        return 0;
    }
    qvfuzz::require(cfg != nullptr, "no record after reading");
    const qikeparse::qikecfg& c = *cfg;
    qvfuzz::require(sized(c.protected_ipv4_subnet, c.protected_ipv4_mask, 4), "IPv4 subnet width");
    qvfuzz::require(sized(c.fixed_ipv4_prefix, c.fixed_ipv4_mask, 4), "IPv4 prefix width");
    qvfuzz::require(sized(c.protected_ipv6_subnet, c.protected_ipv6_mask, 16), "IPv6 subnet width");
    qvfuzz::require(sized(c.fixed_ipv6_prefix, c.fixed_ipv6_mask, 16), "IPv6 prefix width");
    qvfuzz::require(c.format == "BIG" || c.format == "LITTLE", "format outside BIG and LITTLE");
    for (const auto& [key, p] : c.policies) {
        qvfuzz::require(sized(p.src_selector, p.src_mask, 4) && sized(p.dst_selector, p.dst_mask, 4),
                        "policy selector width");
        qvfuzz::require(p.src_tunnel.get_size() == 4 && p.dst_tunnel.get_size() == 4, "policy tunnel width");
        qvfuzz::require(key.size() == 0 || key.size() == 8 || key.size() == 16, "policy key length");
        // A key names the masked selectors that were given; a policy giving
        // both has them in order.
        if (key.size() == 16)
            qvfuzz::require(key == masked(p.src_selector, p.src_mask) + masked(p.dst_selector, p.dst_mask),
                            "policy key differs from its selectors");
    }
    return 0;
}
