// Fuzz target of the 802.11 header template: a record (first byte, the records
// of fuzz_qwifi_decap), a template of any bytes and length (a length byte, then
// the bytes) given through set_hdr, field changes through set_field (a count
// byte, then a field byte and an 8-byte value each), and the rest as the
// payload of a frame that is sent and then received by an engine on a copy of
// the record without a window.
//
// Besides crashes and sanitizer reports it traps when a template is not taken
// as given (one without room for the PN header is refused and the old one
// kept), a field change resizes the template or writes despite a refusal, a
// template without a whole MAC header sends a frame, a refused frame moves the
// PN, a sender runs out of PNs anywhere but at the last one (or sends past
// it), a sent frame is not the template, body, integrity value and FCS, or a
// frame whose template has the layout of the record's frame control does not
// come back as its payload.
#include <memory>
#include <string>

#include "qvfuzz_wifi.h"
#include "qwifi.h"

using namespace Quorvex;

namespace {

// The header fields of the engine, and one it does not serve.
const field_t fields[] = {FRAMECTL, PROTVER, TYPE,  SUBTYPE, TDS,   FDS,   MFRAG, RETRY, PWRMGMT,
                          MDATA,    WEP,     ORDER, CTLEXT,  ID,    ADDR1, ADDR2, ADDR3, SEQCTL,
                          ADDR4,    QOSCTL,  HTCTL, EXTIV,   KEYID, PN,    HDRLEN};

constexpr std::size_t kFields = sizeof fields / sizeof fields[0];

struct change {
    uint8_t field;
    uint64_t value;
};

qvfuzz::input make_input(uint8_t choice, const qarray<uint8_t>& hdr, std::initializer_list<change> changes,
                         uint32_t payload) {
    qvfuzz::input v{choice, static_cast<uint8_t>(hdr.get_size())};
    v.insert(v.end(), hdr.begin(), hdr.end());
    v.push_back(static_cast<uint8_t>(changes.size()));
    for (const change& c : changes) {
        v.push_back(c.field);
        for (int i = 7; i >= 0; --i) v.push_back(static_cast<uint8_t>(c.value >> (8 * i)));
    }
    const qarray<uint8_t> p = qvfuzz::pattern(payload);
    v.insert(v.end(), p.begin(), p.end());
    return v;
}

uint8_t field_index(field_t f) {
    for (std::size_t i = 0; i < kFields; ++i)
        if (fields[i] == f) return static_cast<uint8_t>(i);
    return 0;
}

// Whether the template has the layout the record's frame control gives: its
// frame control, its MAC-header length and the PN header behind it.
bool laid_out(const qarray<uint8_t>& hdr, uint16_t fc) {
    return hdr.get_size() == qwifi::mac_header_length(fc) + qwifi::pn_header && hdr[0] == (fc >> 8) &&
           hdr[1] == (fc & 0xFF);
}

}  // namespace

// Besides the seed files of seeds/fuzz_qwifi_hdr/ (templates of 7, 8, 20 and 255 octets),
// per record: the template it builds, as is and after changes to its fields, and the
// template of another record.
std::vector<qvfuzz::input> qvfuzz::seeds() {
    std::vector<input> out;
    for (std::size_t c = 0; c < wifi::configurations; ++c) {
        const auto choice = static_cast<uint8_t>(c);
        auto sa = wifi::record_for(choice, ENCAP);
        auto rand = std::make_shared<qrand>(1);
        std::string replay = "NORMAL";
        qwifi engine(rand, sa, replay);
        const qarray<uint8_t> hdr = engine.get_hdr();
        out.push_back(make_input(choice, hdr, {}, 33));
        out.push_back(make_input(choice, hdr,
                                 {{field_index(SEQCTL), 0x9ABC},
                                  {field_index(PN), 0x0102030405ull},
                                  {field_index(KEYID), 3},
                                  {field_index(QOSCTL), 0xF1}},
                                 16));
        out.push_back(make_input(choice, hdr, {{field_index(SUBTYPE), 8}, {field_index(ORDER), 1}}, 1));
        out.push_back(make_input(static_cast<uint8_t>(c + 1), hdr, {}, 20));
    }
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0 || size > (1u << 16)) return 0;
    qvfuzz::reader in(data, size);
    const uint8_t choice = in.byte();
    auto sa = qvfuzz::wifi::record_for(choice, ENCAP);
    auto rand = std::make_shared<qrand>(1);
    std::string replay = "NORMAL";
    qwifi sender(rand, sa, replay);

    // The template, taken as given or refused whole.
    const qarray<uint8_t> built = sender.get_hdr();
    qarray<uint8_t> hdr = in.bytes(in.byte());
    sender.update_status(0);
    sender.set_hdr(hdr);
    if (hdr.get_size() < qwifi::pn_header) {
        qvfuzz::require(status_error(sender.get_status()) == ERR_PROGRAMMING,
                        "a template without room for the PN header was not refused");
        qvfuzz::require(sender.get_hdr() == built, "a refused template replaced the old one");
    } else {
        qvfuzz::require(sender.get_status() == 0, "a template with room for the PN header was refused");
        qvfuzz::require(sender.get_hdr() == hdr, "the template is not what was given");
    }

    // Field changes write inside the template, or are refused and write nothing.
    for (unsigned n = in.byte() & 0x0F; n > 0; --n) {
        const field_t field = fields[in.byte() % kFields];
        const uint64_t value = in.take<uint64_t>();
        const qarray<uint8_t> before = sender.get_hdr();
        const uint16_t fc = sa->get_field<uint16_t>(FRAMECTL);
        sender.update_status(0);
        sender.set_field(field, value);
        const uint32_t st = sender.get_status();
        qvfuzz::require(sender.get_hdr().get_size() == before.get_size(),
                        "a field change resized the template");
        if (st == 0) continue;
        qvfuzz::require(status_protocol(st) == WIFI && status_error(st) == ERR_PROGRAMMING,
                        "a field change failed with another status");
        qvfuzz::require(sender.get_hdr() == before && sa->get_field<uint16_t>(FRAMECTL) == fc,
                        "a refused field change wrote");
    }

    // The receiver: the record as it is now, receiving, without a window.
    auto rx = std::make_shared<qwifisa>(*sa);
    rx->set_field<direction_t>(DIRECTION, DECAP);
    rx->set_field<uint32_t>(ARLEN, 0);
    rx->set_field<qarray<uint8_t>>(ARWIN, qarray<uint8_t>());
    qwifi receiver(rand, rx, replay);
    const uint64_t rx_pn = rx->get_field<uint64_t>(PN);

    const qarray<uint8_t> payload = in.rest();
    const uint64_t tx_pn = sa->get_field<uint64_t>(PN);
    const qarray<uint8_t> frame = qvfuzz::encap(sender, payload);
    const uint32_t sent = sender.get_status();
    const qarray<uint8_t> tmpl = sender.get_hdr();
    const uint32_t icvlen = sa->get_field<uint32_t>(ICVLEN);
    const bool fcs = sa->get_field<bool>(FCS);
    qvfuzz::require(sent == 0 || status_protocol(sent) == WIFI, "sending reported another protocol");
    if (tmpl.get_size() < qwifi::base_header + qwifi::pn_header)
        qvfuzz::require(status_error(sent) >= ERR_PROGRAMMING,
                        "a template without a whole MAC header sent a frame");
    // A sender whose PN is the last a frame carries makes no frame, and only it.
    const bool ran_out = status_error(sent) == ERR_ROLLOVER && status_site(sent) == qwifi::SITE_TX_EXHAUSTED;
    qvfuzz::require(
        ran_out == ((tx_pn & qwifi::pn_mask) == qwifi::pn_mask && status_error(sent) != ERR_ICV_SIZE &&
                    tmpl.get_size() >= qwifi::base_header + qwifi::pn_header),
        "a sender ran out of PNs before its last, or sent past it");
    if (status_error(sent) >= ERR_PROGRAMMING || ran_out) {
        qvfuzz::require(frame.empty(), "a refused frame was sent");
        qvfuzz::require(sa->get_field<uint64_t>(PN) == tx_pn, "a refused frame moved the PN");
    } else {
        qvfuzz::require(frame.get_size() == tmpl.get_size() + payload.get_size() + icvlen + (fcs ? 4 : 0),
                        "the frame is not template, body, integrity value and FCS long");
        qvfuzz::require(frame.extract(0, tmpl.get_size()) == tmpl,
                        "the frame does not begin with the template");
        if (sa->get_field<cipher_t>(CIPHER) == NULL_CIPHER)
            qvfuzz::require(frame.extract(tmpl.get_size(), payload.get_size()) == payload,
                            "an integrity-only frame does not carry its payload as it is");
    }

    uint32_t received = 0;
    const qarray<uint8_t> out =
        qvfuzz::decap_checked(receiver, WIFI, frame.begin(), frame.get_size(), &received);
    qvfuzz::require(rx->get_field<uint64_t>(PN) == rx_pn, "a receiver without a window moved its PN");
    if (status_error(received) != 0) qvfuzz::require(out.empty(), "a refused frame left output behind");
    if (status_error(sent) == 0 && laid_out(tmpl, sa->get_field<uint16_t>(FRAMECTL))) {
        qvfuzz::require(received == 0, "a frame sent on a template of the record's layout was refused");
        qvfuzz::require(out == payload, "a frame sent on a template of the record's layout lost its payload");
    }
    return 0;
}
