// TLS 1.3 records: set-up, protection on send, checks on receive, header and
// field access, and the HKDF helpers.
#include "qtls13.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>

#include "ciphers.h"
#include "qmodes.h"
#include "qtls.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;

// Matches by substring of the suite's enum name, so "AES_128_CCM" also matches an AES_128_CCM_8
// suite; the CCM branch relies on this and tells the short-tag variants apart with a second check.
bool named(tls_ciphersuite_t suite, const char* token) {
    return EnumString<tls_ciphersuite_t>::From(suite).find(token) != std::string::npos;
}

// Relies on the content-type enum values being contiguous from CHG_CIPHER_SPEC to HEARTBEAT; any
// value outside that range is rejected.
bool content_type(uint32_t t) { return t >= CHG_CIPHER_SPEC && t <= HEARTBEAT; }

// Big-endian eight-byte encoding, most significant byte first: 0x0102 gives six zero bytes
// followed by 01 02.
bytes be64(uint64_t v) {
    bytes s(8);
    for (int i = 7; i >= 0; --i, v >>= 8) s[i] = uint8_t(v);
    return s;
}

// Gives the cipher calls a null pointer rather than one into empty storage when an array has no
// bytes.
uint8_t* ptr(bytes& a) { return a.empty() ? nullptr : a.get_ptr(); }

}  // namespace

namespace {
// Falls back to ENCAP when there is no record, so the base class can still be built; init then
// reports the missing record.
direction_t direction_of(const std::shared_ptr<qtlsa13>& r) {
    return r ? r->get_field<direction_t>(DIRECTION) : ENCAP;
}
tlstype_t type_of(const std::shared_ptr<qtlsa13>& r) {
    return r ? r->get_field<tlstype_t>(TYPE) : APPLICATION;
}
}  // namespace

// Both constructors defer all suite checks to init, which records any failure in init_status
// rather than throwing.
qtls13::qtls13(std::shared_ptr<qrand>& rand, std::shared_ptr<qtlsa13>& rec, std::string& list)
    : qprotocol(direction_of(rec), rand), record(rec), conditions(list) {
    init(type_of(record));
}

qtls13::qtls13(std::shared_ptr<qrand>& rand, std::shared_ptr<qtlsa13>& rec, std::string& file,
               std::string& list)
    : qprotocol(direction_of(rec), rand, file), record(rec), conditions(list) {
    init(type_of(record));
}

// Each entry point calls this before touching the record, so a null record becomes an
// ERR_PROGRAMMING failure instead of a dereference.
bool qtls13::have_record() {
    if (record) return true;
    fail(ERR_PROGRAMMING, SITE_NO_RECORD);
    return false;
}

// Builds the header template (type, 03 03, then two length bytes filled in per record) and
// validates the suite against the record's key, ICV and IV sizes.
void qtls13::init(tlstype_t type) {
    header = bytes(5);
    header[0] = uint8_t(type);
    header[1] = header[2] = 0x03;
    // init_status keeps the set-up outcome; protect and open replay it on every call, because
    // update_status(0) clears the live status.
    init_status = 0;
    if (!have_record()) {
        init_status = get_status();
        return;
    }
    const tls_ciphersuite_t suite = record->get_field<tls_ciphersuite_t>(CIPHERSUITE);
    const uint32_t keylen = record->get_field<bytes>(CIPHERKEY).get_size();
    const uint32_t icvlen = record->get_field<uint32_t>(ICVLEN);
    // Each failure is copied into init_status, so a bad key size still blocks later protection
    // even after the live status is reset.
    auto stop = [this](uint32_t error, uint32_t site) {
        fail(error, site);
        init_status = get_status();
    };

    if (named(suite, "AES_256_GCM") || named(suite, "AES_128_GCM")) {
        cipher = AES_GCM;
        // For example, an AES_256_GCM suite needs a 32-byte key and AES_128_GCM needs 16; any
        // other length stops set-up.
        if (keylen != (named(suite, "AES_128_GCM") ? 16u : 32u)) return stop(ERR_CIPHER_KEY_SIZE, SITE_KEY);
        if (icvlen != 16) return stop(ERR_ICV_SIZE, SITE_ICV);
    } else if (named(suite, "AES_256_CCM") || named(suite, "AES_128_CCM")) {
        cipher = AES_CCM;
        if (keylen != (named(suite, "AES_128_CCM") ? 16u : 32u)) return stop(ERR_CIPHER_KEY_SIZE, SITE_KEY);
        const bool short_tag = named(suite, "AES_256_CCM_8") || named(suite, "AES_128_CCM_8");
        if (icvlen != (short_tag ? 8u : 16u)) return stop(ERR_ICV_SIZE, SITE_ICV);
    } else if (named(suite, "CHACHA20_POLY1305")) {
        cipher = CHACHA20_POLY1305;
        if (keylen != 32) return stop(ERR_CIPHER_KEY_SIZE, SITE_KEY);
        if (icvlen != 16) return stop(ERR_ICV_SIZE, SITE_ICV);
    } else if (named(suite, "WITH_NULL_")) {
        cipher = NULL_CIPHER;
    } else {
        stop(ERR_PROGRAMMING, SITE_SUITE);
    }
    // The nonce is the IV XOR the sequence number: an IV array of another
    // length than IVLEN says would leave the nonce without its IV.
    if (record->get_field<uint32_t>(IVLEN) != 12 || (aead() && record->get_field<bytes>(IV).get_size() != 12))
        return stop(ERR_IV_SIZE, SITE_IV);

    // The AEAD suites carry their own tag, so no separate authentication is set; only
    // WITH_NULL_NULL sets NULL_AUTH.
    if (named(suite, "_GCM") || named(suite, "_CCM") || named(suite, "CHACHA20_POLY1305"))
        auth = NONE_AUTH;
    else if (named(suite, "WITH_NULL_NULL"))
        auth = NULL_AUTH;
    else
        stop(ERR_PROGRAMMING, SITE_SUITE);
}

// ---- sending ----

void qtls13::encap_packet(bytes_ptr& input, bytes_ptr& output) {
    // Callers may pass a null output and still receive an array; with no record it is returned
    // empty.
    if (!output) output = std::make_shared<bytes>();
    if (!have_record()) return output->clear();
    // A null input is treated as an empty record body.
    const bytes in = input ? *input : bytes();
    tls_send::send(
        record->get_field<tlstype_t>(TYPE), *output, [&](uint32_t body) { send_in_clear(in, *output, body); },
        [&] { protect(in, *output); }, [&] { fail(ERR_PROGRAMMING, SITE_TYPE); });
}

// CCS and alert records in clear: type, 03 03, then the input's first bytes as
// length field and body (3 bytes for CCS, 4 for an alert).
void qtls13::send_in_clear(const bytes& in, bytes& out, uint32_t body) {
    // Clear records proceed despite a failed set-up, but the set-up status is still reported.
    update_status(init_status);
    if (in.get_size() < clear_lead + body) {
        fail(ERR_MALFORMED, SITE_SHORT);
        out.clear();
        return;
    }
    // The header's length bytes are overwritten in the next step by the input's own leading bytes,
    // starting at offset 3.
    set_field(LENGTH, body);
    out = header;
    out.update(3, in.extract(0, clear_lead + body));
}

bytes qtls13::returned_payload(tlstype_t type, const bytes& payload) {
    return tls_send::carried(type, payload, clear_lead);
}

// Writes the body length big-endian into the first two bytes of a clear payload; payloads shorter
// than clear_lead are left untouched.
void qtls13::lead_with_length(tlstype_t type, bytes& payload) {
    tls_send::by_type(
        type,
        [&](uint32_t body) {
            if (payload.get_size() < clear_lead) return;
            payload[0] = uint8_t(body >> 8);
            payload[1] = uint8_t(body);
        },
        [] {}, [] {});
}

void qtls13::protect(const bytes& in, bytes& out) {
    // The status is reset before each record, so only this record's failures show.
    update_status(0);
    out.clear();
    if (init_status != 0) return update_status(init_status);
    const uint64_t seq = record->get_field<uint64_t>(SEQNUM);
    // A sequence number must never repeat under one key: 2^64 - 1 is the last
    // one and the record after it would reuse a nonce.
    if (seq == std::numeric_limits<uint64_t>::max()) return fail(ERR_ROLLOVER, SITE_EXHAUSTED);

    // The record length covers the plaintext, the tag and, for AEAD suites, the inner type byte:
    // 100 bytes of input with a 16-byte ICV gives 117.
    const uint64_t length = uint64_t{in.get_size()} + record->get_field<uint32_t>(ICVLEN) + (aead() ? 1 : 0);
    // A length its 16-bit field cannot hold is no record a receiver reads.
    if (length > 0xFFFF) return fail(ERR_PROGRAMMING, SITE_TOO_LONG);
    set_field(LENGTH, length);
    bytes h = header;
    // Forces 03 03 into the version bytes even if set_hdr installed a template with other values
    // there.
    h[1] = h[2] = 0x03;
    // The authenticated data is the sequence number followed by the five header bytes; open builds
    // the same value.
    bytes aad = be64(seq);
    aad.append(h);

    bytes body = in;
    if (aead()) {
        bytes type(1);
        type[0] = uint8_t(record->get_field<tlstype_t>(TYPE));
        body.append(type);
        // Encrypts body in place, type byte included, and returns the tag that is appended after
        // the ciphertext.
        bytes tag = seal(true, body, aad);
        if (get_status() != 0) return;
        body.append(tag);
    } else if (!(cipher == NULL_CIPHER && auth == NULL_AUTH)) {
        return fail(ERR_PROGRAMMING, SITE_CIPHER);
    }
    out = h;
    out.append(body);
    // The sequence number advances only once a record has been fully built.
    set_field(SEQNUM, seq + 1);
}

// The nonce is the IV XORed with a 12-byte block ending in the big-endian sequence number;
// encryption and decryption both derive it this way.
bytes qtls13::seal(bool encrypt, bytes& text, bytes aad) {
    const uint64_t seq = record->get_field<uint64_t>(SEQNUM);
    const uint32_t icvlen = record->get_field<uint32_t>(ICVLEN);
    bytes nonce = record->get_field<bytes>(IV);
    bytes s(4);
    s.append(be64(seq));
    nonce ^= s;
    bytes key = record->get_field<bytes>(CIPHERKEY);
    // A fresh cipher object is made for every call, so no state carries over between records.
    auto run = [&](qmodes::dir_t dir, bytes& data) -> bytes {
        std::shared_ptr<qmodes> m =
            cipher == CHACHA20_POLY1305
                ? ciphers::get_cipher(qmodes::CHACHA20, dir, qmodes::AEAD, ptr(key), key.get_size(),
                                      ptr(nonce), nonce.get_size(), icvlen, 0, 0)
                : ciphers::get_cipher(qmodes::AES, dir, cipher == AES_GCM ? qmodes::GCM : qmodes::CCM,
                                      ptr(key), key.get_size(), ptr(nonce), nonce.get_size(), 16, 0, 0);
        // A refused cipher is thrown and caught below, where it becomes an ERR_PROGRAMMING failure
        // with an empty tag.
        if (!m || !m->has_engine()) throw std::runtime_error("cipher refused");
        // Works in place: the input and output pointers are the same, so text holds the result
        // afterwards.
        m->ProcessData(ptr(data), ptr(data), data.get_size(), ptr(aad), aad.get_size(), nullptr, 0);
        bytes tag(icvlen);
        m->result(ptr(tag), icvlen);
        return tag;
    };
    try {
        bytes tag = run(encrypt ? qmodes::ENCRYPT : qmodes::DECRYPT, text);
        if (encrypt || cipher != CHACHA20_POLY1305) return tag;
        // ChaCha20-Poly1305 decryption only says whether a given tag verifies
        // (a failure reads as FF bytes, which a forged tag could equal): the tag
        // of the ciphertext comes from encrypting the plaintext again.
        bytes again = text;
        return run(qmodes::ENCRYPT, again);
    } catch (const std::exception&) {
        fail(ERR_PROGRAMMING, SITE_CIPHER);
        return bytes();
    }
}

// ---- receiving ----

void qtls13::decap_packet(bytes_ptr& input, bytes_ptr& output) {
    if (!output) output = std::make_shared<bytes>();
    if (!have_record()) return output->clear();
    const bytes in = input ? *input : bytes();
    // The first byte must be a known content type before any length or cipher work is done.
    if (in.empty() || !content_type(in[0])) return fail(ERR_PROGRAMMING, SITE_TYPE);
    const uint32_t n = in.get_size();
    switch (in[0]) {
        // Heartbeat records produce nothing, and the output is left as it was.
        case HEARTBEAT:
            return;
        case CHG_CIPHER_SPEC:
        case ALERT: {
            update_status(init_status);
            // The body is taken from the end of the input: a 7-byte alert yields bytes 5 and 6.
            const uint32_t body = in[0] == CHG_CIPHER_SPEC ? 1 : 2;
            if (n < 5 + body) {
                fail(ERR_MALFORMED, SITE_SHORT);
                output->clear();
                return;
            }
            *output = in.extract(n - body, body);
            return;
        }
        default:
            return open(in, *output);
    }
}

void qtls13::open(const bytes& in, bytes& out) {
    update_status(0);
    out.clear();
    // As in protect, a failed set-up blocks decryption while the live status starts clear.
    if (init_status != 0) return update_status(init_status);
    const uint32_t icvlen = record->get_field<uint32_t>(ICVLEN);
    // Header, then for the AEAD suites at least the inner type byte and the tag.
    if (uint64_t{in.get_size()} < 5 + (aead() ? uint64_t{icvlen} + 1 : 0))
        return fail(ERR_MALFORMED, SITE_SHORT);
    const uint64_t seq = record->get_field<uint64_t>(SEQNUM);
    if (seq == std::numeric_limits<uint64_t>::max()) return fail(ERR_ROLLOVER, SITE_EXHAUSTED);

    bytes fragment = in;
    // h takes the five-byte header; fragment keeps the rest, which is protected content followed
    // by the tag.
    bytes h = fragment.split(5);
    bytes content;
    if (cipher == NULL_CIPHER) {
        content = fragment;
    } else {
        bytes tag = fragment.extract(fragment.get_size() - icvlen, icvlen);
        fragment.resize(fragment.get_size() - icvlen);
        bytes aad = be64(seq);
        aad.append(h);
        // Decrypts fragment in place and returns the tag the data should carry, which is then
        // compared with the received one.
        const bytes expected = seal(false, fragment, aad);
        if (get_status() != 0) return;
        if (expected != tag) return fail(ERR_ICV, SITE_ICV_CHECK);
        // Trailing zero bytes are padding; the last non-zero byte is the type.
        uint32_t end = fragment.get_size();
        while (end > 0 && fragment[end - 1] == 0) --end;
        // A record made entirely of zeros, or whose last non-zero byte is not a content type, is
        // rejected.
        if (end == 0 || !content_type(fragment[end - 1])) return fail(ERR_PROGRAMMING, SITE_INNER);
        content = fragment.extract(0, end - 1);
    }
    out = content;
    // The sequence number advances only after a record has been verified and its inner type found.
    set_field(SEQNUM, seq + 1);
}

// ---- header and fields ----

bytes qtls13::get_hdr() {
    // Returns a copy marked big-endian, so callers cannot alter the template that later records
    // use.
    bytes copy = header;
    copy.set_endian(BIG);
    return copy;
}

void qtls13::set_hdr(bytes& h) {
    // The engine writes bytes 0..4 of its header: a shorter template is refused.
    if (h.get_size() < 5) return fail(ERR_PROGRAMMING, SITE_SET);
    header = h;
}

// VERSION is the constant 0x0304 and needs no record; every other field reads the record, and
// unknown fields fail.
uint64_t qtls13::get_field(field_t field) {
    if (field != VERSION && !have_record()) return 0;
    switch (field) {
        case VERSION:
            return 0x0304;
        case SEQNUM:
            return record->get_field<uint64_t>(SEQNUM);
        case MTU:
            return record->get_field<uint32_t>(MTU);
        case TYPE:
            return record->get_field<tlstype_t>(TYPE);
        default:
            fail(ERR_PROGRAMMING, SITE_GET);
            return 0;
    }
}

uint64_t qtls13::get_field(field_t field, bytes& h) {
    if (field == MTU) return have_record() ? record->get_field<uint32_t>(MTU) : 0;
    // Reads fields straight from a caller's header bytes: a header whose length bytes are 01 2C
    // gives LENGTH 300.
    if (h.get_size() < 5 || (field != TYPE && field != VERSION && field != LENGTH)) {
        fail(ERR_PROGRAMMING, SITE_GET_HEADER);
        return 0;
    }
    if (field == TYPE) return h[0];
    return field == VERSION ? uint64_t{h[1]} << 8 | h[2] : uint64_t{h[3]} << 8 | h[4];
}

// LENGTH keeps only the low 16 bits, big-endian, in header bytes 3 and 4; protect rejects larger
// values before calling this.
void qtls13::set_field(field_t field, uint64_t value) {
    switch (field) {
        case SEQNUM:
            if (have_record()) record->set_field<uint64_t>(SEQNUM, value);
            return;
        case LENGTH:
            header[3] = uint8_t(value >> 8);
            header[4] = uint8_t(value);
            return;
        case TYPE:
            header[0] = uint8_t(value);
            return;
        default:
            fail(ERR_PROGRAMMING, SITE_SET);
    }
}

// With no record, nothing is printed.
void qtls13::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    if (record) record->to_xml(printer, dir);
}

// Both HKDF helpers pass the "qtls13" name and the suite on to the shared TLS key-derivation code.
void qtls13::hkdf_extract(tls_ciphersuite_t suite, bytes& salt, bytes& ikm, bytes_ptr& prk) {
    tls_kdf::hkdf_extract("qtls13", suite, salt, ikm, prk);
}

void qtls13::hkdf_expand(tls_ciphersuite_t suite, uint32_t length, bytes_ptr& prk, bytes_ptr& info,
                         bytes_ptr& okm) {
    tls_kdf::hkdf_expand("qtls13", suite, length, prk, info, okm);
}

}  // namespace Quorvex
