// PDCP and RLC encapsulation and decapsulation, with the LTE ciphering and
// integrity algorithms (128-EEA1/EIA1 SNOW 3G, EEA2 AES-CTR with AES-CMAC,
// EEA3/EIA3 ZUC, SNOW-V, SNOW-V-GCM).
#include "qlte.h"

#include <algorithm>

#include "ciphers.h"
#include "qltepdu.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;

// Four bytes as qprotocol::to_array lays out v. iv16 uses them as bytes 0–3.
bytes be32(uint32_t v) { return qprotocol::to_array(v); }

bool equal_macs(const bytes& a, const bytes& b) {
    // A size mismatch returns at once, so timing reveals only whether the lengths differ.
    if (a.get_size() != b.get_size()) return false;
    uint8_t diff = 0;  // no early exit: the time taken does not tell where the MAC-I differs
    for (uint32_t i = 0; i < a.get_size(); ++i) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
    return diff == 0;
}

// The per-packet inputs of ciphering and integrity.
struct inputs {
    uint32_t count;
    bool downlink;   // DIR bit 1
    uint8_t bearer;  // 5-bit bearer identity
    // Used by ivsnowva and SNOW 3G integrity only; cipher() sets it to 0.
    uint32_t fresh;

    // Example: bearer 3 on the downlink gives 3<<3 | 4 = 0x1C. On the uplink it gives 0x18.
    uint8_t bearer_byte() const { return static_cast<uint8_t>(bearer << 3 | (downlink ? 4 : 0)); }
    // COUNT, the bearer byte, 11 zero bytes.
    bytes iv16() const {
        // Example: count 0x102, bearer 3, downlink gives 00 00 01 02 1C followed by eleven zeros,
        // 16 bytes in all.
        bytes iv = be32(count);
        iv.append(bytes(1));
        iv[4] = bearer_byte();
        iv.append(bytes(11));
        return iv;
    }
    // COUNT, the bearer byte, 3 zero bytes, twice.
    bytes iv16d() const {
        // Bytes 0–7 of iv16 are COUNT, the bearer byte and three zeros. They are used twice to
        // fill 16 bytes.
        bytes half = iv16().extract(0, 8);
        bytes iv = half;
        iv.append(half);
        return iv;
    }
    // COUNT and FRESH, then both again with a direction mask in bytes 8 and 14.
    bytes ivsnowva() const {
        // Uplink masks with 0x3F and downlink with 0xFF. Byte 8 is the first byte of the second
        // COUNT; byte 14 is the third byte of the second FRESH.
        const uint8_t m = downlink ? 0xFF : 0x3F;
        bytes iv = be32(count);
        iv.append(be32(fresh));
        iv.append(iv.extract(0, 8));
        iv[8] ^= m;
        iv[14] ^= m;
        return iv;
    }
};

// Empty arrays are handed to the engines as nullptr rather than as a pointer into empty storage.
uint8_t* ptr(bytes& a) { return a.empty() ? nullptr : a.get_ptr(); }

}  // namespace

// The guards keep the shift below 32. Examples: 7 gives 0x7F, 0 gives 0, and 32 or more gives all
// ones.
uint32_t qlte::low_bits(int bits) {
    if (bits <= 0) return 0;
    if (bits >= 32) return 0xFFFFFFFFu;
    return (1u << bits) - 1;
}

uint32_t qlte::count_of(uint32_t hfn, uint32_t sn, int snlen) {
    // Outside 1..31 the HFN is ignored and COUNT is sn itself. Example: hfn 5, sn 0x12, snlen 7
    // gives 5<<7 | 0x12 = 0x292. sn is not masked here, so callers clamp it with low_bits first.
    if (snlen <= 0 || snlen >= 32) return sn;
    return static_cast<uint32_t>((uint64_t(hfn) << snlen | sn) & 0xFFFFFFFFu);
}

qlte::qlte(std::shared_ptr<qrand>& r, std::shared_ptr<qltesa>& record, std::string& list)
    : qprotocol(record ? record->get_field<direction_t>(DIRECTION) : DOWNLINK, r), conditions(list) {
    // The caller's pointer is a reference, so a missing record is replaced in the caller too. The
    // base has already been given DOWNLINK for that case.
    if (!record) record = std::make_shared<qltesa>();
    sa = record;
    if (!rand) rand = std::make_shared<qrand>();
    // The window runs over COUNT, so that it follows the sequence number across a wrap.
    const int snlen = sa->get_field<int>(SNLEN);
    // SEQNUM is clamped to the sequence number width so that a stored value wider than SNLEN
    // cannot spill into the HFN bits.
    const uint32_t top = count_of(sa->get_field<uint32_t>(HFNI),
                                  std::min(sa->get_field<uint32_t>(SEQNUM), low_bits(snlen)), snlen);
    const uint32_t bits = sa->get_field<uint32_t>(BITMAPLEN);
    // Both window edges start at the current COUNT. A stored bitmap is loaded only when BITMAPLEN
    // is nonzero.
    window = std::make_shared<qwindow<uint32_t, uint32_t>>(rand, LTE, top, top, false, bits,
                                                           bits ? sa->get_field<bytes>(BITMAP) : bytes());
}

// Picks engine, mode and IV per algorithm, keys a fresh engine from CIPHERKEY, and fills out to
// the size of in. For SNOWV_GCM it also fills tag with ICVLEN bytes. On failure it calls fail()
// and returns false.
bool qlte::cipher(bool encap, uint32_t count, const bytes& hdr, const bytes& in, bytes& out, bytes& tag) {
    qltesa& rec = *sa;
    const direction_t dir = rec.get_field<direction_t>(DIRECTION);
    const inputs x{count, dir == DOWNLINK, rec.get_field<uint8_t>(BEARER), 0};
    const qmodes::dir_t way = encap ? qmodes::ENCRYPT : qmodes::DECRYPT;
    // For SNOW 3G and ZUC the direction argument carries the DIRECTION bit rather than encrypt or
    // decrypt. Any direction other than UPLINK maps to ENCRYPT.
    const qmodes::dir_t bit = dir != UPLINK ? qmodes::ENCRYPT : qmodes::DECRYPT;  // SNOW 3G and ZUC DIRECTION
    const cipher_t algorithm = rec.get_field<cipher_t>(CIPHER);
    qmodes::cipher_t c = qmodes::AES;
    qmodes::dir_t d = qmodes::ENCRYPT;
    qmodes::mode_t m = qmodes::CTR;
    bytes iv;
    bool bits = false;
    switch (algorithm) {
        // AES_CTR keeps the AES/ENCRYPT/CTR defaults, since CTR deciphers by encrypting the same
        // keystream.
        case AES_CTR:
            iv = x.iv16();
            break;
        case SNOWE:
        case ZUCE:
            c = algorithm == SNOWE ? qmodes::SNOW3G : qmodes::ZUC;
            d = bit;
            m = qmodes::STREAM;
            // These engines take the length in bits, so ProcessData below gets n*8.
            bits = true;
            break;
        case SNOWV:
        case SNOWV_GCM:
            c = algorithm == SNOWV ? qmodes::SNOWV : qmodes::SNOWV_GCM;
            d = way;
            m = algorithm == SNOWV ? qmodes::STREAM : qmodes::AEAD;
            iv = x.iv16d();
            break;
        // Any other cipher reaches here, NULL_CIPHER included; the callers skip cipher() for
        // NULL_CIPHER.
        default:
            fail(ERR_PROGRAMMING, encap ? SITE_TX_CIPHER : SITE_RX_CIPHER);
            return false;
    }
    bytes key = rec.get_field<bytes>(CIPHERKEY);
    cipher_object =
        ciphers::get_cipher(c, d, m, ptr(key), key.get_size(), ptr(iv), iv.get_size(), 16, count, x.bearer);
    // The local key copy is cleared with serase whether or not an engine was built.
    key.serase();
    // A missing engine is reported as a key-size error.
    if (!cipher_object->has_engine()) {
        fail(ERR_CIPHER_KEY_SIZE, encap ? SITE_TX_CIPHER : SITE_RX_CIPHER);
        return false;
    }
    // Only SNOW-V-GCM authenticates the header, passing it as associated data.
    bytes text = in, aad = algorithm == SNOWV_GCM ? hdr : bytes();
    out = bytes(in.get_size());
    const uint32_t n = in.get_size();
    // An empty payload skips processing, except under GCM, which still has to run over the header
    // to yield a tag.
    if (n != 0 || algorithm == SNOWV_GCM)
        cipher_object->ProcessData(ptr(text), ptr(out), bits ? n * 8 : n, ptr(aad), aad.get_size(), nullptr,
                                   0);
    if (algorithm == SNOWV_GCM) {
        tag = bytes(rec.get_field<uint32_t>(ICVLEN));
        cipher_object->result(ptr(tag), tag.get_size());
    }
    return true;
}

bool qlte::mac_i(bool encap, uint32_t count, const bytes& pdu, bytes& mac) {
    qltesa& rec = *sa;
    const direction_t dir = rec.get_field<direction_t>(DIRECTION);
    const inputs x{count, dir == DOWNLINK, rec.get_field<uint8_t>(BEARER), rec.get_field<uint32_t>(FRESH)};
    const qmodes::dir_t bit = dir != UPLINK ? qmodes::ENCRYPT : qmodes::DECRYPT;
    const auth_t algorithm = rec.get_field<auth_t>(AUTH);
    bytes message = pdu;
    const uint32_t n = message.get_size();
    switch (algorithm) {
        case AES_CMAC: {
            // Keyed with the ciphering key; the message is the PDU alone. A record
            // without ciphering holds no ciphering key (it is neither copied nor
            // written): there the integrity key, as for SNOW 3G and ZUC integrity.
            const field_t keyed_with = rec.get_field<cipher_t>(CIPHER) == NULL_CIPHER ? AUTHKEY : CIPHERKEY;
            // With AES_CMAC the IV is iv16, so COUNT, bearer and direction enter the MAC through
            // the IV.
            bytes key = rec.get_field<bytes>(keyed_with), iv = x.iv16();
            integrity_object = ciphers::get_cipher(qmodes::AES, qmodes::ENCRYPT, qmodes::CMAC, ptr(key),
                                                   key.get_size(), ptr(iv), iv.get_size(), 16, 0, 0);
            key.serase();
            if (integrity_object->has_engine())
                integrity_object->ProcessData(ptr(message), nullptr, n, nullptr, 0, nullptr, 0);
            break;
        }
        case SNOWVA: {
            bytes key = rec.get_field<bytes>(AUTHKEY), iv = x.ivsnowva();
            integrity_object =
                ciphers::get_cipher(qmodes::SNOWV_GCM, encap ? qmodes::ENCRYPT : qmodes::DECRYPT,
                                    qmodes::AEAD, ptr(key), key.get_size(), ptr(iv), iv.get_size(), 16, 0, 0);
            key.serase();
            if (integrity_object->has_engine())
                integrity_object->ProcessData(nullptr, nullptr, 0, ptr(message), n, nullptr, 0);
            break;
        }
        case SNOWA:
        case ZUCA: {
            bytes key = rec.get_field<bytes>(AUTHKEY);
            integrity_object = ciphers::get_auth(algorithm, ptr(key), key.get_size(), bit, count,
                                                 algorithm == SNOWA ? x.fresh : x.bearer);
            key.serase();
            // The length is given in bits, as for the SNOW 3G and ZUC ciphers.
            if (integrity_object->has_engine()) integrity_object->ProcessData(ptr(message), n * 8);
            break;
        }
        default:
            fail(ERR_PROGRAMMING, encap ? SITE_TX_AUTH : SITE_RX_AUTH);
            return false;
    }
    if (!integrity_object->has_engine()) {
        fail(ERR_AUTH_KEY_SIZE, encap ? SITE_TX_AUTH : SITE_RX_AUTH);
        return false;
    }
    // The MAC-I is read out at ICVLEN bytes, whatever the algorithm yields.
    mac = bytes(rec.get_field<uint32_t>(ICVLEN));
    integrity_object->result(ptr(mac), mac.get_size());
    return true;
}

void qlte::encap_packet(bytes_ptr& input, bytes_ptr& output) {
    // status and output are reset first, so each early return leaves an empty output.
    status = 0;
    if (!output) output = std::make_shared<bytes>();
    output->clear();
    if (!has_record()) return;
    qltesa& rec = *sa;
    bytes payload = input ? *input : bytes();
    const cipher_t algorithm = rec.get_field<cipher_t>(CIPHER);
    // Under SNOW-V-GCM the GCM tag takes the place of a separate MAC-I, so no MAC-I is computed.
    const bool gcm = algorithm == SNOWV_GCM, checked = rec.get_field<auth_t>(AUTH) != NULL_AUTH && !gcm;
    if (!lte_pdu::has_format(rec)) {
        fail(ERR_PROGRAMMING, SITE_TX_FORMAT);
        return;
    }
    if ((gcm || checked) && !rec.icvlen_fits(rec.get_field<uint32_t>(ICVLEN))) {
        fail(ERR_ICV_SIZE, checked ? SITE_TX_AUTH : SITE_TX_CIPHER);
        return;
    }

    // Numbering in COUNT: a sequence number that wraps moves HFNI on.
    const int snlen = rec.get_field<int>(SNLEN);
    const uint32_t mask = low_bits(snlen), hfni = rec.get_field<uint32_t>(HFNI);
    const uint32_t now = count_of(hfni, std::min(rec.get_field<uint32_t>(SEQNUM), mask), snlen);
    // Example: snlen 12, HFNI 2, SEQNUM 4095 gives now 0x2FFF and next 0x3000, so the sequence
    // number sent is 0.
    uint32_t next = now + 1;
    // An injected condition may replace the next number. Its error is recorded, but the packet is
    // still built.
    if (window->draws() && rec.get_field<protocol_t>(TYPE) == LTE) {
        const auto c = window->inject(conditions, now, now, "qlte::encap_packet()");
        next = c.number;
        if (c.error) fail(c.error, SITE_REPLAY);
    } else if (now == 0xFFFFFFFFu) {
        fail(ERR_ROLLOVER, SITE_TX_COUNT);  // COUNT would start again
        return;
    }
    const uint32_t sn = next & mask;

    bytes hdr;
    const bool data = rec.get_field<bool>(DATACTRL);
    // The RLC length indicator carries 14 bits: a longer SDU would come back cut.
    if (data && rec.get_field<protocol_t>(TYPE) == RLC && snlen != 5 && payload.get_size() > 0x3FFF) {
        fail(ERR_PROGRAMMING, SITE_TX_LENGTH);
        return;
    }
    if (data) {
        lte_pdu::data_header(rec, sn, payload, hdr);
    } else {
        // A control PDU records its sequence number in FMS before the header is built.
        rec.set_field<uint32_t>(FMS, sn);
        if (!lte_pdu::control_header(rec, sn, payload, hdr)) {
            fail(ERR_PROGRAMMING, SITE_TX_CONTROL);
            return;
        }
    }
    set_hdr(hdr);

    bytes pdu = hdr, body = payload, tag;
    // With NULL_CIPHER the body stays the plain payload. A cipher failure has already called
    // fail(), and the output stays empty.
    if (algorithm != NULL_CIPHER && !cipher(true, next, hdr, payload, body, tag)) return;
    pdu.append(body);
    if (gcm) {
        pdu.append(tag);
    } else if (checked) {
        bytes mac;
        // The MAC-I covers the header and the ciphered body.
        if (!mac_i(true, next, pdu, mac)) return;
        pdu.append(mac);
    }

    // A packet without an injected condition moves the record on.
    if (status == 0 && next > now) {
        rec.set_field<uint32_t>(SEQNUM, sn);
        rec.set_field<uint32_t>(HFNI, hfni + ((next >> snlen) - (now >> snlen)));
    }
    *output = pdu;
}

void qlte::decap_packet(bytes_ptr& input, bytes_ptr& output) {
    status = 0;
    if (!output) output = std::make_shared<bytes>();
    output->clear();
    if (!has_record()) return;
    qltesa& rec = *sa;
    const bytes in = input ? *input : bytes();
    // refuse returns void, so "return refuse(...)" both records the error and leaves.
    auto refuse = [&](uint32_t error, site where) { fail(error, where); };

    const cipher_t algorithm = rec.get_field<cipher_t>(CIPHER);
    const bool gcm = algorithm == SNOWV_GCM, checked = rec.get_field<auth_t>(AUTH) != NULL_AUTH && !gcm;
    // Without integrity the whole input is PDU.
    const uint32_t icvlen = gcm || checked ? rec.get_field<uint32_t>(ICVLEN) : 0;
    if ((gcm || checked) && !rec.icvlen_fits(icvlen))
        return refuse(ERR_ICV_SIZE, checked ? SITE_RX_AUTH : SITE_RX_CIPHER);
    // At least one byte must precede the ICV. Example: ICVLEN 4 with a 4-byte input is refused.
    if (in.get_size() <= icvlen) return refuse(ERR_MALFORMED, SITE_RX_SHORT);
    const bytes pdu = in.extract(0, in.get_size() - icvlen), received = in.extract(pdu.get_size(), icvlen);

    // The control PDUs that carry no whole sequence number take the one after
    // the last accepted: PDCP interspersed feedback (none), and an end marker
    // longer than its byte (the low 8 bits; its first byte is no D/C bit).
    const protocol_t type = rec.get_field<protocol_t>(TYPE);
    const int snlen = rec.get_field<int>(SNLEN);
    const bool control = (type == LTE || type == RLC) && !rec.get_field<bool>(DATACTRL);
    const bool pdcp_control = type == LTE && control;
    const uint8_t pdutype = rec.get_field<uint8_t>(PDUTYPE);
    const bool marker = control && pdutype == 3 && snlen > 7, feedback = pdcp_control && pdutype == 1;
    // RLC STATUS, RESET and RESET ACK PDUs carry no sequence number either.
    const bool rlc_control = type == RLC && (marker || !lte_pdu::is_data(rec, pdu));
    const bool unnumbered = marker || feedback || rlc_control;

    // Sequence number, length indicator and header, read only as far as the PDU goes.
    uint32_t sn = 0, hdrlen = 1;
    // The stored value is the default; read_sn may replace it with the one in the PDU.
    uint16_t lengthind = rec.get_field<uint16_t>(LENGTHIND);
    // A layout without a rule is error 5, a PDU too short for it error 33.
    auto settled = [&](lte_pdu::verdict v) {
        if (v == lte_pdu::verdict::no_rule) refuse(ERR_PROGRAMMING, SITE_RX_FORMAT);
        if (v == lte_pdu::verdict::short_pdu) refuse(ERR_MALFORMED, SITE_RX_SHORT);
        return v == lte_pdu::verdict::ok;
    };
    if (!lte_pdu::has_format(rec)) return refuse(ERR_PROGRAMMING, SITE_RX_FORMAT);
    if (!unnumbered && !settled(lte_pdu::read_sn(rec, pdu, sn, lengthind))) return;
    if (!marker && !feedback && !settled(lte_pdu::header_length(rec, pdu, lengthind, hdrlen))) return;
    // For marker and feedback PDUs hdrlen stays 1.
    bytes hdr = pdu.extract(0, hdrlen);
    const bytes payload = pdu.extract(hdrlen, pdu.get_size() - hdrlen);

    // COUNT: a number more than half the number space below the last one
    // accepted comes after a wrap, under the next hyper frame number.
    const uint32_t mask = low_bits(snlen), hfni = rec.get_field<uint32_t>(HFNI);
    const uint32_t last = std::min(rec.get_field<uint32_t>(SEQNUM), mask);
    const uint32_t now = count_of(hfni, last, snlen);
    uint32_t count = 0;
    if (unnumbered) {
        if (now == 0xFFFFFFFFu) return refuse(ERR_ROLLOVER, SITE_RX_COUNT);
        count = now + 1;
        // This moves forward to the next COUNT whose low 8 bits equal the marker byte. Example:
        // count 0x1FE and byte 0x03 give (3 − 0x1FE) & 0xFF = 5, so count becomes 0x203.
        if (marker) count += (pdu[0] - count) & 0xFF;
        // This catches the addition above wrapping past 0xFFFFFFFF.
        if (count < now) return refuse(ERR_ROLLOVER, SITE_RX_COUNT);
        sn = count & mask;
    } else {
        // Example: snlen 12, last 4000, sn 10 gives a distance of 3990, above 2047, so the PDU is
        // taken under HFNI + 1.
        const bool wrapped = sn < last && last - sn > (mask >> 1);
        // When now is already in the top hyper frame, the next HFN would leave 32 bits.
        if (wrapped && (now | mask) == 0xFFFFFFFFu) return refuse(ERR_ROLLOVER, SITE_RX_COUNT);
        count = count_of(wrapped ? hfni + 1 : hfni, sn, snlen);
    }
    // The new HFN is HFNI moved by the hyper frames between now and count. It stays HFNI when
    // count falls under the same HFN.
    const uint32_t hfn = hfni + ((count >> snlen) - (now >> snlen));

    // The window is asked now and moved only once the MAC-I has verified.
    const bool windowed = rec.get_field<uint32_t>(BITMAPLEN) != 0;
    uint32_t extension = count;
    if (windowed)
        if (const uint32_t r = window->check(count, extension)) return refuse(r, SITE_RX_WINDOW);

    bytes mac;
    // The MAC-I is computed over the received, still ciphered PDU before deciphering, and compared
    // only below.
    if (checked && !mac_i(false, count, pdu, mac)) return;
    set_hdr(hdr);
    // The interspersed feedback travels in clear, all of it header.
    bytes text, tag;
    if (algorithm != NULL_CIPHER) {
        // Feedback passes the whole PDU as header with no text, and its payload is then taken as
        // is below.
        if (!cipher(false, count, feedback ? pdu : hdr, feedback ? bytes() : payload, text, tag)) return;
        if (gcm) mac = tag;
    }
    if (algorithm == NULL_CIPHER || feedback) text = payload;
    // On mismatch the deciphered text is cleared and neither the window nor the record moves.
    if ((gcm || checked) && !equal_macs(mac, received)) {
        text.serase();
        return refuse(ERR_ICV, SITE_RX_ICV);
    }
    // RLC data with a length indicator: the SDU is the first LENGTHIND deciphered
    // bytes (a SUFI may follow).
    if (type == RLC && !rlc_control && snlen != 5 && algorithm != NULL_CIPHER) {
        // A LENGTHIND beyond the deciphered bytes cannot be cut to, so the PDU is refused.
        if (lengthind > text.get_size()) return refuse(ERR_MALFORMED, SITE_RX_LENGTH);
        text.resize(lengthind);
    }

    // Authentic: the record moves now.
    if (windowed) {
        // The bitmap is stored back in the record so that it survives a rebuild from the record.
        window->commit(count, extension);
        rec.set_field<bytes>(BITMAP, window->bitmap());
    }
    // An accepted packet older than now leaves SEQNUM and HFNI as they are.
    if (count > now) {
        rec.set_field<uint32_t>(SEQNUM, sn);
        rec.set_field<uint32_t>(HFNI, hfn);
    }
    if (type == RLC && !rlc_control) rec.set_field<uint16_t>(LENGTHIND, lengthind);
    *output = text;
}

// Each value is masked to the field's width. SEQNUM, FMS, HRW and HFNI are masked against the
// current SNLEN, so SNLEN should be set before them. Example: SNLEN 12 keeps 12 bits of SEQNUM and
// 20 bits of HFNI.
void qlte::set_field(field_t field, uint64_t v) {
    if (!has_record()) return;
    qltesa& rec = *sa;
    const int snlen = rec.get_field<int>(SNLEN);
    const uint32_t low = static_cast<uint32_t>(v);
    switch (field) {
        case SEQNUM:
        case FMS:
        case HRW:
            rec.set_field<uint32_t>(field, low & low_bits(snlen));
            return;
        case HFNI:
            rec.set_field<uint32_t>(field, low & low_bits(32 - snlen));
            return;
        case DATACTRL:
        case POLLBIT:
        case EXTENSION:
            rec.set_field<bool>(field, (v & 1) != 0);
            return;
        case RSN: {
            const uint8_t type = rec.get_field<uint8_t>(PDUTYPE);
            // RSN is stored only for RLC with PDUTYPE 1 or 2. Otherwise the value is dropped with
            // no error.
            if (rec.get_field<protocol_t>(TYPE) == RLC && (type == 1 || type == 2))
                rec.set_field<bool>(RSN, (v & 1) != 0);
            return;
        }
        case PDUTYPE:
            rec.set_field<uint8_t>(field, static_cast<uint8_t>(v & 7));
            return;
        case HDREXT:
            rec.set_field<uint8_t>(field, static_cast<uint8_t>(v & 3));
            return;
        case PGKINDEX:
        case SDUTYPE:
            rec.set_field<uint8_t>(field, static_cast<uint8_t>(v & 0x1F));
            return;
        case SNLEN:
            rec.set_field<int>(field, static_cast<int>(low));
            return;
        case LENGTHIND:
        case PTKINDENT:
        case KDID:
            rec.set_field<uint16_t>(field, static_cast<uint16_t>(v));
            return;
        case NMP:
            rec.set_field<uint32_t>(field, low);
            return;
        case SUFI:
            // SUFI is stored as the bytes qprotocol::to_array makes of the 64-bit value.
            rec.set_field<bytes>(field, to_array(v));
            return;
        default:
            fail(ERR_PROGRAMMING, SITE_SET);
            return;
    }
}

uint64_t qlte::get_field(field_t field) {
    if (!has_record()) return 0;
    qltesa& rec = *sa;
    switch (field) {
        case SEQNUM:
        case CKEYLEN:
        case AKEYLEN:
        case HFNI:
        case FMS:
        case BITMAPLEN:
        case NMP:
        case HRW:
        case FRESH:
            return rec.get_field<uint32_t>(field);
        case DATACTRL:
        case POLLBIT:
        case EXTENSION:
        case RSN:
            // Booleans come back as 0 or 1.
            return rec.get_field<bool>(field) ? 1 : 0;
        case PDUTYPE:
        case HDREXT:
        case PGKINDEX:
        case SDUTYPE:
            return rec.get_field<uint8_t>(field);
        case LENGTHIND:
        case PTKINDENT:
        case KDID:
            return rec.get_field<uint16_t>(field);
        case SNLEN:
            // A negative SNLEN comes back sign-extended to 64 bits.
            return static_cast<uint64_t>(static_cast<int64_t>(rec.get_field<int>(SNLEN)));
        default:
            fail(ERR_PROGRAMMING, SITE_GET);
            return 0;
    }
}

uint64_t qlte::get_field(field_t field, bytes& pdu) {
    if (!has_record()) return 0;
    uint64_t value = 0;
    // The value is read from the given PDU under the record's layout. On failure the result is
    // whatever value holds, starting from 0, and ERR_PROGRAMMING is set.
    if (!lte_pdu::read_field(*sa, field, pdu, value)) fail(ERR_PROGRAMMING, SITE_GET_PDU);
    return value;
}

void qlte::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    // Without a record nothing is written.
    if (sa) sa->to_xml(printer, dir);
}

}  // namespace Quorvex
