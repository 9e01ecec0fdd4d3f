// SSL/TLS/DTLS records: construction, header and fields, protection on send and
// checks on receive.
#include "qtls.h"

#include <exception>
#include <limits>
#include <stdexcept>
#include <string>

#include "ciphers.h"
#include "qmodes.h"

namespace Quorvex {

namespace {

using bytes = qarray<uint8_t>;

constexpr uint64_t kMask48 = 0xFFFFFFFFFFFFull;

bool content_type(uint32_t t) { return t >= CHG_CIPHER_SPEC && t <= HEARTBEAT; }
bool known_version(uint64_t v) { return v == SSL30 || v == TLS10 || v == TLS11 || v == TLS12 || v == DTLS; }

bytes be(uint64_t v, uint32_t n) {
    bytes s(n);
    for (uint32_t i = n; i-- > 0; v >>= 8) s[i] = uint8_t(v);
    return s;
}

uint64_t read_be(const bytes& a, uint32_t at, uint32_t n) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v = v << 8 | a[at + i];
    return v;
}

uint8_t* ptr(bytes& a) { return a.empty() ? nullptr : a.get_ptr(); }

// Bits 47..40 of a DTLS sequence number: where its wrap shows.
uint32_t top8(uint64_t s) { return uint32_t(s >> 40) & 0xFF; }

std::shared_ptr<qmodes> usable(std::shared_ptr<qmodes> m) {
    if (!m || !m->has_engine()) throw std::runtime_error("the cipher layer refused the key or IV");
    return m;
}

// How a suite's name selects the record cipher: the first row whose token the
// name holds, the block size, and for the AEAD rows the key, salt and tag
// checks (0: not checked; a key of 16 or 32 bytes when key_any).
struct cipher_row {
    std::vector<const char*> tokens;
    cipher_t cipher;
    uint32_t block;
    bool aead_checks;
    uint32_t key_site, salt, salt_site, icv_site;
};

const std::vector<cipher_row>& cipher_rows() {
    static const std::vector<cipher_row> rows = {
        {{"3DES_EDE_CBC"}, TDES_CBC, 8, false, 0, 0, 0, 0},
        {{"DES_CBC"}, DES_CBC, 8, false, 0, 0, 0, 0},
        {{"DES40_CBC"}, DES_CBC, 8, false, 0, 0, 0, 0},
        {{"AES_128_CBC", "AES_256_CBC"}, AES_CBC, 16, false, 0, 0, 0, 0},
        {{"CAMELLIA_256_CBC", "CAMELLIA_128_CBC"}, CAMELLIA_CBC, 16, false, 0, 0, 0, 0},
        {{"SEED_CBC"}, SEED_CBC, 16, false, 0, 0, 0, 0},
        {{"ARIA_256_CBC", "ARIA_128_CBC"}, ARIA_CBC, 16, false, 0, 0, 0, 0},
        {{"RC4"}, ARC4, 0, false, 0, 0, 0, 0},
        {{"CAMELLIA_256_GCM", "CAMELLIA_128_GCM"},
         CAMELLIA_GCM,
         0,
         true,
         qtls::SITE_GCM_CAMELLIA_KEY,
         4,
         qtls::SITE_GCM_CAMELLIA_SALT,
         qtls::SITE_GCM_CAMELLIA_ICV},
        {{"ARIA_256_GCM", "ARIA_128_GCM"},
         ARIA_GCM,
         0,
         true,
         qtls::SITE_GCM_ARIA_KEY,
         4,
         qtls::SITE_GCM_ARIA_SALT,
         qtls::SITE_GCM_ARIA_ICV},
        {{"AES_256_GCM", "AES_128_GCM"},
         AES_GCM,
         0,
         true,
         qtls::SITE_GCM_AES_KEY,
         4,
         qtls::SITE_GCM_AES_SALT,
         qtls::SITE_GCM_AES_ICV},
        {{"AES_256_CCM", "AES_128_CCM"}, AES_CCM, 0, true, qtls::SITE_CCM_KEY, 3, qtls::SITE_CCM_SALT, 0},
        {{"CHACHA20_POLY1305"},
         CHACHA20_POLY1305,
         0,
         true,
         qtls::SITE_CHACHA_KEY,
         0,
         0,
         qtls::SITE_CHACHA_ICV},
        {{"WITH_NULL_"}, NULL_CIPHER, 0, false, 0, 0, 0, 0},
    };
    return rows;
}

// The MAC by the first token the name holds.
struct mac_row {
    std::vector<const char*> tokens;
    auth_t auth;
};

const std::vector<mac_row>& mac_rows() {
    static const std::vector<mac_row> rows = {
        {{"_GCM", "_CCM", "CHACHA20_POLY1305"}, NONE_AUTH},
        {{"MD5"}, HMAC_MD5},
        {{"SHA224"}, HMAC_SHA2_224},
        {{"SHA256"}, HMAC_SHA2_256},
        {{"SHA384"}, HMAC_SHA2_384},
        {{"SHA512"}, HMAC_SHA2_512},
        {{"SHA"}, HMAC_SHA1},
        {{"WITH_NULL_NULL"}, NULL_AUTH},
    };
    return rows;
}

template <class Row>
const Row* first_row(const std::vector<Row>& rows, tls_ciphersuite_t suite) {
    for (const Row& row : rows)
        for (const char* token : row.tokens)
            if (qtlsa::named(suite, token)) return &row;
    return nullptr;
}

qmodes::cipher_t mode_cipher(cipher_t c) {
    switch (c) {
        case DES_CBC:
            return qmodes::DES;
        case TDES_CBC:
            return qmodes::TDES;
        case CAMELLIA_CBC:
        case CAMELLIA_GCM:
            return qmodes::CAMELLIA;
        case SEED_CBC:
            return qmodes::SEED;
        case ARIA_CBC:
        case ARIA_GCM:
            return qmodes::ARIA;
        case ARC4:
            return qmodes::ARC4;
        case CHACHA20_POLY1305:
            return qmodes::CHACHA20;
        default:
            return qmodes::AES;
    }
}

}  // namespace

// One protected record as both sides see it: the header (with this record's
// length and, for DTLS, epoch and number), the IV, the numbers and the MAC
// header: sequence number and header bytes 0-4, or for DTLS header bytes 3-10,
// 0-2 and 11-12.
struct qtls::protected_record {
    bytes header;
    bytes iv;
    uint64_t seq = 0;
    uint16_t epoch = 0;
    bytes mac_header;

    void make_mac_header(bool dtls) {
        if (dtls) {
            mac_header = header.extract(3, 8);
            mac_header.append(header.extract(0, 3));
            mac_header.append(header.extract(11, 2));
        } else {
            mac_header = be(seq, 8);
            mac_header.append(header.extract(0, 5));
        }
    }
};

// ---- construction ----

namespace {
direction_t direction_of(const std::shared_ptr<qtlsa>& r) {
    return r ? r->get_field<direction_t>(DIRECTION) : ENCAP;
}
}  // namespace

qtls::qtls(std::shared_ptr<qrand>& rand, std::shared_ptr<qtlsa>& rec, std::string& list)
    : qprotocol(direction_of(rec), rand), record(rec), choices(list) {
    if (!have_record()) return;
    init(record->get_field<tlstype_t>(TYPE), record->get_field<tlsver_t>(VERSION));
    if (dtls()) window = window_t::on_record(this->rand, TLS, *record, {SEQNUM, EPOCH, ARLEN, ARWIN}, true);
    init_status = get_status();
}

qtls::qtls(std::shared_ptr<qrand>& rand, std::shared_ptr<qtlsa>& rec, std::string& file, std::string& list)
    : qprotocol(direction_of(rec), rand, file), record(rec), choices(list) {
    if (!have_record()) return;
    init(record->get_field<tlstype_t>(TYPE), record->get_field<tlsver_t>(VERSION));
    if (dtls()) window = window_t::on_record(this->rand, TLS, *record, {SEQNUM, EPOCH, ARLEN, ARWIN}, true);
    init_status = get_status();
}

bool qtls::have_record() {
    if (record) return true;
    fail(ERR_PROGRAMMING, SITE_NO_RECORD);
    return false;
}

void qtls::init(tlstype_t type, tlsver_t version) {
    if (!have_record()) return;
    fit_header(5);
    header[0] = uint8_t(type);
    header[1] = uint8_t(uint32_t(version) >> 8);
    header[2] = uint8_t(version);
    header[3] = header[4] = 0;
    if (version == DTLS) {
        header.resize(13);
        put(3, record->get_field<uint16_t>(EPOCH), 2);
        put(5, record->get_field<uint64_t>(SEQNUM) & kMask48, 6);
        put(11, 0, 2);
    }

    const tls_ciphersuite_t suite = record->get_field<tls_ciphersuite_t>(CIPHERSUITE);
    const uint32_t key = record->get_field<bytes>(CIPHERKEY).get_size();
    const uint32_t icvlen = record->get_field<uint32_t>(ICVLEN);
    if (const cipher_row* row = first_row(cipher_rows(), suite)) {
        cipher = row->cipher;
        blocksize = row->block;
        if (row->aead_checks) {
            const bool ccm8 = qtlsa::named(suite, "AES_256_CCM_8") || qtlsa::named(suite, "AES_128_CCM_8");
            // The suite's cipher, not any size the cipher layer would run:
            // AES_128_GCM under a 32-byte key is AES-256, which no device of
            // the suite computes.
            if (key != key_length(suite)) return fail(ERR_CIPHER_KEY_SIZE, row->key_site);
            if (row->salt != 0 && record->get_field<bytes>(SALT).get_size() != row->salt)
                return fail(ERR_SALT_SIZE, row->salt_site);
            if (cipher == AES_CCM) {
                if (icvlen != (ccm8 ? 8u : 16u))
                    return fail(ERR_ICV_SIZE, ccm8 ? SITE_CCM8_ICV : SITE_CCM_ICV);
            } else if (icvlen != 16) {
                return fail(ERR_ICV_SIZE, row->icv_site);
            }
        }
    } else {
        fail(ERR_PROGRAMMING, SITE_NO_CIPHER);
    }
    if (first_row(mac_rows(), suite))
        auth = mac_of(suite);
    else
        fail(ERR_PROGRAMMING, SITE_NO_MAC);
    // The AEAD rows checked their sizes above. A CBC or RC4 key of another
    // size would run another cipher than the suite's; an HMAC has no bytes
    // beyond its digest, and a suite without a MAC has no ICV to count.
    if (cipher != NULL_CIPHER && !aead() && key != key_length(suite))
        fail(ERR_CIPHER_KEY_SIZE, SITE_KEY);
    else if ((hmac() && icvlen > qmodes::hmac_digest_size(auth)) || (auth == NULL_AUTH && icvlen != 0))
        fail(ERR_ICV_SIZE, SITE_MAC_ICV);
}

auth_t qtls::mac_of(tls_ciphersuite_t suite) {
    const mac_row* row = first_row(mac_rows(), suite);
    return row ? row->auth : NULL_AUTH;
}

uint32_t qtls::key_length(tls_ciphersuite_t suite) {
    const cipher_row* row = first_row(cipher_rows(), suite);
    if (!row) return 0;
    switch (row->cipher) {
        case NULL_CIPHER:
            return 0;
        case DES_CBC:
            return 8;
        case TDES_CBC:
            return 24;
        case CHACHA20_POLY1305:
            return 32;
        case ARC4:
        case SEED_CBC:
            return 16;
        default:  // AES, Camellia and ARIA: the size the name gives
            return qtlsa::named(suite, "AES_256") || qtlsa::named(suite, "CAMELLIA_256") ||
                           qtlsa::named(suite, "ARIA_256")
                       ? 32
                       : 16;
    }
}

bool qtls::hmac() const {
    return auth == HMAC_MD5 || auth == HMAC_SHA1 || auth == HMAC_SHA2_224 || auth == HMAC_SHA2_256 ||
           auth == HMAC_SHA2_384 || auth == HMAC_SHA2_512;
}

bool qtls::aead() const {
    return cipher == AES_GCM || cipher == AES_CCM || cipher == CHACHA20_POLY1305 || cipher == CAMELLIA_GCM ||
           cipher == ARIA_GCM;
}

// ---- cryptography of one record ----

bytes qtls::icv_of(const bytes& data) const {
    bytes key = record->get_field<bytes>(AUTHKEY);
    bytes in = data;
    auto m = ciphers::get_auth(auth, ptr(key), key.get_size(), qmodes::DECRYPT, 0, 0);
    if (!m || !m->has_engine()) throw std::runtime_error("the MAC layer refused the key");
    m->ProcessData(ptr(in), in.get_size());
    bytes icv(record->get_field<uint32_t>(ICVLEN));
    m->result(ptr(icv), icv.get_size());
    return icv;
}

// GCM and CCM: salt || IV. ChaCha20-Poly1305: (4 zero bytes || the first 8
// bytes of the MAC header) XOR the 12-byte IV.
bytes qtls::nonce(const bytes& iv, const bytes& mac_header) const {
    if (cipher != CHACHA20_POLY1305) {
        bytes n = record->get_field<bytes>(SALT);
        n.append(iv);
        return n;
    }
    bytes n(4);
    n.append(mac_header.extract(0, 8));
    n ^= iv;
    return n;
}

bytes qtls::seal(bool encrypt, bytes& text, const bytes& aad_in, const bytes& nonce_in) const {
    const uint32_t icvlen = record->get_field<uint32_t>(ICVLEN);
    bytes key = record->get_field<bytes>(CIPHERKEY);
    bytes n = nonce_in, aad = aad_in;
    auto run = [&](qmodes::dir_t dir, bytes& data) {
        const bool chacha = cipher == CHACHA20_POLY1305;
        auto m = usable(ciphers::get_cipher(mode_cipher(cipher), dir,
                                            chacha              ? qmodes::AEAD
                                            : cipher == AES_CCM ? qmodes::CCM
                                                                : qmodes::GCM,
                                            ptr(key), key.get_size(), ptr(n), n.get_size(),
                                            chacha ? icvlen : 16, 0, 0));
        m->ProcessData(ptr(data), ptr(data), data.get_size(), ptr(aad), aad.get_size(), nullptr, 0);
        bytes tag(icvlen);
        m->result(ptr(tag), icvlen);
        return tag;
    };
    bytes tag = run(encrypt ? qmodes::ENCRYPT : qmodes::DECRYPT, text);
    if (encrypt || cipher != CHACHA20_POLY1305) return tag;
    // ChaCha20-Poly1305 decryption only says whether a given tag verifies: the
    // tag of the ciphertext comes from encrypting the plaintext again.
    bytes again = text;
    return run(qmodes::ENCRYPT, again);
}

void qtls::crypt(bool encrypt, bytes& text, const bytes& iv_in) const {
    if (cipher == NULL_CIPHER) return;
    if (aead() || (cipher != ARC4 && blocksize == 0)) throw std::runtime_error("invalid cipher requested");
    bytes key = record->get_field<bytes>(CIPHERKEY), iv = iv_in;
    const bool rc4 = cipher == ARC4;
    auto m =
        usable(ciphers::get_cipher(mode_cipher(cipher), encrypt || rc4 ? qmodes::ENCRYPT : qmodes::DECRYPT,
                                   rc4 ? qmodes::STREAM : qmodes::CBC, ptr(key), key.get_size(),
                                   rc4 ? nullptr : ptr(iv), rc4 ? 0 : iv.get_size(), 16, 0, 0));
    m->ProcessData(ptr(text), ptr(text), text.get_size(), nullptr, 0, nullptr, 0);
}

// ---- sending ----

void qtls::encap_packet(bytes_ptr& input, bytes_ptr& output) {
    if (!output) output = std::make_shared<bytes>();
    if (!have_record()) return output->clear();
    const bytes in = input ? *input : bytes();
    tls_send::send(
        record->get_field<tlstype_t>(TYPE), *output, [&](uint32_t body) { send_in_clear(in, *output, body); },
        [&] { protect(in, *output, record->get_field<bool>(ENCTHENMAC) && hmac()); },
        [&] { fail(ERR_PROGRAMMING, SITE_TX_TYPE); });
}

// CHANGE_CIPHER_SPEC and ALERT records in clear: the header with length 1 or
// 2, then the input's first byte or bytes.
void qtls::send_in_clear(const bytes& in, bytes& out, uint32_t body) {
    update_status(init_status);
    fit_header(header_size());
    if (in.get_size() < body) {
        fail(ERR_MALFORMED, SITE_TX_SHORT);
        out.clear();
        return;
    }
    set_field(LENGTH, body);
    out = header;
    out.append(in.extract(0, body));
}

bytes qtls::returned_payload(tlstype_t type, const bytes& payload) {
    return tls_send::carried(type, payload, 0);
}

void qtls::ran_out(bytes& out, bool windowed, bool etm) {
    fail(ERR_ROLLOVER, !windowed ? SITE_TX_EXHAUSTED : etm ? SITE_ETM_WRAP : SITE_MTE_WRAP);
    out.clear();
}

void qtls::protect(const bytes& in, bytes& out, bool etm) {
    update_status(0);
    fit_header(header_size());
    // Sizes the suite does not take make no record (init said which).
    if (init_status != 0) {
        update_status(init_status);
        out.clear();
        return;
    }
    const bool d = dtls();
    const uint32_t icvlen = record->get_field<uint32_t>(ICVLEN);
    const uint32_t len = in.get_size();
    const bool ivex = record->get_field<bool>(IVEX);
    const uint64_t old_seq = record->get_field<uint64_t>(SEQNUM);
    const uint16_t old_epoch = record->get_field<uint16_t>(EPOCH);
    const bool windowed = d && window && window->draws();
    // The number cannot move past its last value (2^64 - 1; DTLS 2^48 - 1, the
    // 48 bits a record carries, in any epoch: a receiver's window refuses the
    // step from there into the next epoch), so every record from there on would
    // repeat a number (and its MAC input and nonce): none is sent. A DTLS record
    // holding a number wider than 48 bits is past its last one.
    const uint64_t last = d ? kMask48 : std::numeric_limits<uint64_t>::max();
    if (old_seq >= last) return ran_out(out, windowed, etm);
    protected_record r;

    if (has_iv())
        r.iv = record->get_field<bool>(RANDIV) ? rand->getbyte(record->get_field<uint32_t>(IVLEN))
                                               : record->get_field<bytes>(IV);
    // The nonce is the IV XOR the numbers: another length would leave it
    // unmixed. A fixed IV of another length than the record's is not what a
    // receiver reads.
    if ((cipher == CHACHA20_POLY1305 && r.iv.get_size() != 12) ||
        (has_iv() && r.iv.get_size() != record->get_field<uint32_t>(IVLEN))) {
        fail(ERR_IV_SIZE, SITE_TX_IV);
        out.clear();
        return;
    }
    uint32_t p = 0;
    if (blocksize != 0) {
        p = etm ? roundup(len, blocksize) - len : roundup(len + icvlen, blocksize) - len - icvlen;
        if (p == 0) p = blocksize;
    }
    // A length its 16-bit field cannot hold is no record a receiver reads.
    if (uint64_t{len} + p + icvlen > 0xFFFF) {
        fail(ERR_PROGRAMMING, SITE_TX_TOO_LONG);
        out.clear();
        return;
    }
    set_field(LENGTH, uint64_t{len} + p + icvlen);
    r.header = header;

    r.seq = old_seq;
    if (d) r.epoch = old_epoch;
    if (windowed) {
        // The window as the receiver holds it, before this record.
        auto before = std::make_shared<window_t>(rand, TLS, window->top(), window->top_extension(), true,
                                                 record->get_field<uint32_t>(ARLEN), window->bitmap());
        const auto c = window->inject(choices, r.seq, r.epoch, "qtls::encap_packet()");
        // A step forward past the last number: run out, the window as it was.
        if (c.step > 0 && c.number > kMask48) {
            window = before;
            return ran_out(out, windowed, etm);
        }
        // A step back below 0 lands in the epoch before.
        const uint64_t s = c.number & kMask48;
        if (top8(s) == 0xFF && top8(old_seq) == 0x00) --r.epoch;
        r.seq = s;
        // The status is what a receiver reports for the number as it travels,
        // 48 bits wide; a refused number leaves the sender's window as the
        // receiver's stays.
        uint16_t e = r.epoch;
        const uint32_t error = before->check(s, e);
        if (error != ERR_NONE) window = before;
        static const uint32_t mte[] = {0, SITE_MTE_LATE, SITE_MTE_REPLAY, SITE_MTE_ROLLOVER,
                                       SITE_MTE_ROLLUNDER};
        static const uint32_t em[] = {0, SITE_ETM_LATE, SITE_ETM_REPLAY, SITE_ETM_ROLLOVER,
                                      SITE_ETM_ROLLUNDER};
        if (error >= ERR_LATE && error <= ERR_ROLLUNDER) fail(error, etm ? em[error] : mte[error]);
        if (error > ERR_ROLLUNDER) fail(ERR_PROGRAMMING, etm ? SITE_ETM_CRYPTO : SITE_MTE_CRYPTO);
    }
    if (d) {
        r.header.update(3, be(r.epoch, 2));
        r.header.update(5, be(r.seq, 6));
    }
    r.make_mac_header(d);

    bytes body, icv;
    try {
        bytes padding(p);
        for (uint32_t i = 0; i < p; ++i) padding[i] = uint8_t(p);
        auto cbc_text = [&](bytes plain) {
            plain.append(padding);
            // Without an explicit IV a random first block stands in front.
            if (!ivex) plain.insert(0, rand->getbyte(blocksize));
            return plain;
        };
        if (etm) {
            body = blocksize != 0 ? cbc_text(in) : in;
            crypt(true, body, r.iv);
            bytes m = r.mac_header;
            m.append(body);
            icv = icv_of(m);
        } else if (aead()) {
            body = in;
            body.append(seal(true, body, r.mac_header, nonce(r.iv, r.mac_header)));
        } else {
            bytes m = r.mac_header;
            m.append(in);
            body = in;
            if (hmac())
                body.append(icv_of(m));
            else if (auth != NULL_AUTH)
                throw std::runtime_error("invalid authentication type requested");
            if (blocksize != 0) body = cbc_text(body);
            crypt(true, body, r.iv);
        }
    } catch (const std::exception&) {
        fail(ERR_PROGRAMMING, etm ? SITE_ETM_CRYPTO : SITE_MTE_CRYPTO);
    }

    // The record keeps the next number to use; with a window, the number just
    // used (the window steps from it).
    const uint64_t next = windowed ? r.seq : r.seq + 1;

    out = r.header;
    if (has_iv() && ivex) out.append(r.iv);
    out.append(body);
    if (etm) out.append(icv);

    if (get_status() == 0 && next > old_seq) {
        if (d) set_field(EPOCH, r.epoch);
        set_field(SEQNUM, next);
    }
}

// ---- receiving ----

void qtls::decap_packet(bytes_ptr& input, bytes_ptr& output) {
    if (!output) output = std::make_shared<bytes>();
    if (!have_record()) return output->clear();
    const bytes in = input ? *input : bytes();
    if (in.empty()) {
        fail(ERR_MALFORMED, SITE_RX_SHORT);
        return output->clear();
    }
    if (!content_type(in[0])) return fail(ERR_PROGRAMMING, SITE_RX_TYPE);
    switch (in[0]) {
        case HEARTBEAT:
            return;
        case CHG_CIPHER_SPEC:
        case ALERT: {
            update_status(init_status);
            const uint32_t body = in[0] == CHG_CIPHER_SPEC ? 1 : 2;
            if (in.get_size() < header_size() + body) {
                fail(ERR_MALFORMED, SITE_RX_SHORT);
                return output->clear();
            }
            *output = in.extract(in.get_size() - body, body);
            return;
        }
        default:
            return open(in, *output, record->get_field<bool>(ENCTHENMAC) && hmac());
    }
}

void qtls::open(const bytes& in, bytes& out, bool etm) {
    update_status(0);
    out.clear();
    if (init_status != 0) return update_status(init_status);
    const bool d = dtls();
    const uint32_t icvlen = record->get_field<uint32_t>(ICVLEN);
    const bool ivex = record->get_field<bool>(IVEX) && has_iv();
    const uint32_t ivlen = ivex ? record->get_field<uint32_t>(IVLEN) : 0;
    // Header, explicit IV and, where the record ends with one, the ICV or tag.
    const uint64_t tail = (etm || aead()) ? icvlen : 0;
    if (uint64_t{in.get_size()} < uint64_t{header_size()} + ivlen + tail)
        return fail(ERR_MALFORMED, SITE_RX_SHORT);

    protected_record r;
    bytes rest = in;
    r.header = rest.split(header_size());
    r.iv = ivex ? rest.split(ivlen) : (has_iv() ? record->get_field<bytes>(IV) : bytes());
    uint16_t epoch = 0;
    if (d) {
        r.seq = get_field(SEQNUM, r.header);
        r.epoch = uint16_t(get_field(EPOCH, r.header));
        epoch = r.epoch;
    } else {
        r.seq = record->get_field<uint64_t>(SEQNUM);
    }
    r.make_mac_header(d);

    // The window says whether the number may be accepted; it moves only once
    // the record has authenticated.
    const bool windowed = d && window && !record->get_field<bytes>(ARWIN).empty();
    if (windowed)
        if (const uint32_t v = window->check(r.seq, epoch))
            return fail(v, etm ? SITE_RX_ETM_WINDOW : SITE_RX_WINDOW);

    bytes payload;
    try {
        if (etm) {
            bytes icv = rest.extract(rest.get_size() - icvlen, icvlen);
            rest.resize(rest.get_size() - icvlen);
            bytes m = r.mac_header;
            m.append(rest);
            if (icv_of(m) != icv) return fail(ERR_ICV, SITE_RX_ETM_ICV);
            if (cipher != NULL_CIPHER && cipher != ARC4 && blocksize == 0)
                return fail(ERR_PROGRAMMING, SITE_RX_ETM_CRYPTO);
            if (blocksize != 0 &&
                (rest.get_size() % blocksize != 0 || rest.get_size() < (ivex ? 0 : blocksize)))
                return fail(ERR_MALFORMED, SITE_RX_SHORT);
            crypt(false, rest, r.iv);
            if (blocksize != 0) {
                if (!ivex) rest.split(blocksize);
                const uint32_t v = rest.empty() ? 0 : rest[rest.get_size() - 1];
                if (rest.empty() || v > rest.get_size()) return fail(ERR_MALFORMED, SITE_RX_SHORT);
                rest.resize(rest.get_size() - v);
            }
            payload = rest;
        } else if (aead()) {
            bytes tag = rest.extract(rest.get_size() - icvlen, icvlen);
            rest.resize(rest.get_size() - icvlen);
            if (seal(false, rest, r.mac_header, nonce(r.iv, r.mac_header)) != tag)
                return fail(ERR_ICV, cipher == CHACHA20_POLY1305 ? SITE_RX_CHACHA_ICV : SITE_RX_AEAD_ICV);
            payload = rest;
        } else {
            // A body that is no whole number of blocks, or padding or an ICV
            // longer than the data, cannot be a record the sender built: it
            // fails as a forged record does.
            const uint32_t first = (blocksize != 0 && !ivex) ? blocksize : 0;
            if (blocksize != 0 && (rest.get_size() % blocksize != 0 || rest.get_size() < first + blocksize))
                return fail(ERR_ICV, SITE_RX_MTE_ICV);
            crypt(false, rest, r.iv);
            if (first != 0) rest.split(first);
            if (blocksize != 0) {
                const uint32_t v = rest[rest.get_size() - 1];
                if (v > rest.get_size()) return fail(ERR_ICV, SITE_RX_MTE_ICV);
                rest.resize(rest.get_size() - v);
            }
            bytes icv;
            if (auth != NULL_AUTH) {
                if (rest.get_size() < icvlen) return fail(ERR_ICV, SITE_RX_MTE_ICV);
                icv = rest.extract(rest.get_size() - icvlen, icvlen);
                rest.resize(rest.get_size() - icvlen);
            }
            bytes m = r.mac_header;
            m.append(rest);
            if (hmac()) {
                if (icv_of(m) != icv) return fail(ERR_ICV, SITE_RX_MTE_ICV);
            } else if (auth != NULL_AUTH) {
                throw std::runtime_error("invalid authentication type requested");
            }
            payload = rest;
        }
    } catch (const std::exception&) {
        return fail(ERR_PROGRAMMING, etm ? SITE_RX_ETM_CRYPTO : SITE_RX_CRYPTO);
    }

    out = payload;
    if (!d) {
        set_field(SEQNUM, r.seq + 1);
    } else if (windowed) {
        window->commit(r.seq, epoch);
        if (record->get_field<uint64_t>(SEQNUM) < r.seq) {
            set_field(EPOCH, window->top_extension());
            set_field(SEQNUM, window->top());
        }
        record->set_field<bytes>(ARWIN, window->bitmap());
    }
}

// ---- header and fields ----

void qtls::fit_header(uint32_t n) {
    if (header.get_size() < n) header.resize(n);
}

void qtls::put(uint32_t offset, uint64_t value, uint32_t n) {
    fit_header(offset + n);
    header.update(offset, be(value, n));
}

bytes qtls::get_hdr() {
    bytes copy = header;
    copy.set_endian(endian_t(0));
    return copy;
}

void qtls::set_hdr(bytes& h) { header = h; }

uint64_t qtls::get_field(field_t field) {
    if (!have_record()) return 0;
    switch (field) {
        case VERSION:
            return uint64_t(record->get_field<tlsver_t>(VERSION));
        case SEQNUM:
            return record->get_field<uint64_t>(SEQNUM);
        case MTU:
            return record->get_field<uint32_t>(MTU);
        case TYPE:
            return uint64_t(record->get_field<tlstype_t>(TYPE));
        case EPOCH:
            if (dtls()) return record->get_field<uint16_t>(EPOCH);
            [[fallthrough]];
        default:
            fail(ERR_PROGRAMMING, SITE_GET);
            return 0;
    }
}

uint64_t qtls::get_field(field_t field, bytes& rec) {
    if (!have_record()) return 0;
    if (field == MTU) return record->get_field<uint32_t>(MTU);
    const bool d = dtls();
    const bool served =
        field == TYPE || field == VERSION || field == LENGTH || (d && (field == EPOCH || field == SEQNUM));
    // A record shorter than its header has no such field to read.
    if (!served || rec.get_size() < header_size()) {
        fail(ERR_PROGRAMMING, SITE_GET_HEADER);
        return 0;
    }
    switch (field) {
        case TYPE:
            return rec[0];
        case VERSION:
            return read_be(rec, 1, 2);
        case LENGTH:
            return read_be(rec, d ? 11 : 3, 2);
        case EPOCH:
            return read_be(rec, 3, 2);
        default:
            return read_be(rec, 5, 6);
    }
}

void qtls::set_field(field_t field, uint64_t value) {
    if (!have_record()) return;
    const bool d = dtls();
    switch (field) {
        case TYPE:
            return put(0, value & 0xFF, 1);
        case VERSION:
            put(1, value & 0xFFFF, 2);
            if (!known_version(value & 0xFFFF)) return fail(ERR_PROGRAMMING, SITE_SET_VERSION);
            return record->set_field<tlsver_t>(VERSION, tlsver_t(value & 0xFFFF));
        case SEQNUM:
            if (!d) return record->set_field<uint64_t>(SEQNUM, value);
            record->set_field<uint64_t>(SEQNUM, value & kMask48);
            return put(5, value & kMask48, 6);
        case EPOCH:
            if (!d) return fail(ERR_PROGRAMMING, SITE_SET);
            record->set_field<uint16_t>(EPOCH, uint16_t(value));
            return put(3, value & 0xFFFF, 2);
        case LENGTH:
            return put(d ? 11 : 3, value & 0xFFFF, 2);
        default:
            fail(ERR_PROGRAMMING, SITE_SET);
    }
}

void qtls::to_xml(tinyxml2::XMLPrinter& printer, direction_t dir) {
    if (record) record->to_xml(printer, dir);
}

}  // namespace Quorvex
