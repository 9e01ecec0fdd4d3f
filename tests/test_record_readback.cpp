// Every record class the generator draws, drawn with its optional parts present
// (windows, extensions, keys, salts, MKI, NAT, TFC padding ...) under several
// seeds, written as its `security` element and read back by the generator's
// reader of generated files: every field its engine's encapsulation or
// decapsulation reads comes back equal, and the engine built on the record read
// back makes the same outputs and statuses as the engine on the drawn record.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "genvec.h"
#include "genvec_input.h"
#include "qconfidentsa.h"
#include "qexec.h"
#include "qicmpsa.h"
#include "qintegritysa.h"
#include "qipsa.h"
#include "qipsecsa.h"
#include "qlmsa.h"
#include "qltesa.h"
#include "qmacsecsa.h"
#include "qmemblobsa.h"
#include "qsrtpsa.h"
#include "qtcpsa.h"
#include "qtlsa.h"
#include "qtlsa13.h"
#include "qudpsa.h"
#include "qwifisa.h"
#include "qwimaxsa.h"
#include "qxml.h"
#include "qxmssa.h"
#include "record_xml.h"
#include "replay_judge.h"

using namespace Quorvex;
using qvtest::xml_of;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;
using words = qarray<uint32_t>;

// Turns one field value into text so that values of any field type can be compared as plain
// strings and printed in a failure message. The branch is picked at compile time from T. bool is
// tested before the integral branch because bool is itself integral and would otherwise print as
// "1" or "0".
template <class T>
std::string text_of(const T& v) {
    // A bool becomes "true" or "false". Enumerations and all other integers are widened to long
    // long, so an enum value and an unsigned 64-bit value both print as decimal numbers.
    if constexpr (std::is_same_v<T, bool>)
        return v ? "true" : "false";
    else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>)
        return std::to_string(static_cast<long long>(v));
    else if constexpr (std::is_same_v<T, std::string>)
        return v;
    else if constexpr (std::is_same_v<T, bytes>)
        return v.to_string();
    else {
        // The last branch is for word arrays such as the CSRC list. Each element is printed
        // followed by one space, so {7, 9} becomes "7 9 ". The trailing space does not matter
        // because both sides of a comparison go through the same branch.
        std::string out;
        for (auto w : v) out += std::to_string(w) + " ";
        return out;
    }
}

// One field of a record as its engine reads it, shown as text.
struct probe {
    // The field's name followed by a space and the implementation-defined typeid name of the type
    // it is read as. It labels failed expectations, and the MACsec list matches it by its "name "
    // prefix.
    std::string name;
    // Reads the field from a record and returns it as text. The record must be of the class the
    // probe was made for, because the read casts without checking.
    std::function<std::string(qsecass&)> read;
    // Whether the engine reads the field from this record (always when empty).
    std::function<bool(qsecass&)> read_when = nullptr;
};

// Builds a probe that reads field id as type T from a record of class Rec. The static_cast to Rec&
// is unchecked, so callers must only apply the probe to records of the kind whose list it came
// from. fields_of(kind) ties each list to its kind, and both loops pass records of the stream's
// own kind.
template <class Rec, class T>
probe field(field_t id) {
    // The lambda captures id by value, so each probe still holds its own field after field()
    // returns.
    return {field_name(id) + " " + typeid(T).name(),
            [id](qsecass& r) { return text_of(static_cast<Rec&>(r).template get_field<T>(id)); }};
}

// The fields the engines of each record class read.
std::vector<probe> fields_of(protocol_t kind) {
    // Chooses the probe list by the stream's kind. WIFI and WIGIG share one record class, and so
    // do LTE and RLC. A kind with no case gets an empty list, so its records are compared only
    // through the written element.
    switch (kind) {
        case MACSEC: {
            using R = qmacsecsa;
            // The MACsec list is built as a named vector rather than returned directly, because
            // two of its probes are given a read_when after construction.
            std::vector<probe> p = {field<R, direction_t>(DIRECTION),
                                    field<R, macsecmode_t>(MODE),
                                    field<R, bool>(USEXT),
                                    field<R, bool>(INUSE),
                                    field<R, bool>(ENRECEIVE),
                                    field<R, bool>(ENTRANSMIT),
                                    field<R, bool>(PROTECTFRAMES),
                                    field<R, uint8_t>(TCIAN),
                                    field<R, uint8_t>(SL),
                                    field<R, uint16_t>(ETHERTYPE),
                                    field<R, uint32_t>(ARLEN),
                                    field<R, uint32_t>(CKEYLEN),
                                    field<R, uint32_t>(ICVLEN),
                                    field<R, uint32_t>(PN),
                                    field<R, uint32_t>(XPN),
                                    field<R, uint32_t>(SSCI),
                                    field<R, uint32_t>(VLANTAG1),
                                    field<R, uint32_t>(VLANTAG2),
                                    field<R, uint64_t>(SOURCE),
                                    field<R, uint64_t>(DESTINATION),
                                    field<R, uint64_t>(SCI),
                                    field<R, bytes>(ARWIN),
                                    field<R, bytes>(SAKEY),
                                    field<R, bytes>(SALT)};
            // Each switch is read by its own direction only.
            for (probe& x : p) {
                // rfind with position 0 is a starts-with test on the probe's name. The trailing
                // space keeps a longer field name that begins with the same letters from also
                // matching.
                if (x.name.rfind(field_name(ENRECEIVE) + " ", 0) == 0)
                    x.read_when = [](qsecass& r) {
                        // A decapsulating record has its receive switch compared and an
                        // encapsulating record has its transmit switch compared. The direction is
                        // read from the record the condition is given, which is the drawn record
                        // or record a.
                        return static_cast<R&>(r).get_field<direction_t>(DIRECTION) == DECAP;
                    };
                if (x.name.rfind(field_name(ENTRANSMIT) + " ", 0) == 0)
                    x.read_when = [](qsecass& r) {
                        return static_cast<R&>(r).get_field<direction_t>(DIRECTION) == ENCAP;
                    };
            }
            // The list is returned with the two conditions attached, and every other MACsec probe
            // keeps an empty read_when, so it is always compared.
            return p;
        }
        // WIGIG falls through to the WiFi list: both kinds are read through qwifisa.
        case WIFI:
        case WIGIG: {
            using R = qwifisa;
            return {field<R, direction_t>(DIRECTION),
                    field<R, protocol_t>(MODE),
                    field<R, cipher_t>(CIPHER),
                    field<R, auth_t>(AUTH),
                    field<R, auth_t>(KDFALG),
                    field<R, wifictlext_t>(CTLEXT),
                    field<R, bool>(EXTIV),
                    field<R, bool>(FCS),
                    field<R, bool>(SPPCAP),
                    field<R, uint8_t>(KEYID),
                    field<R, uint16_t>(ID),
                    field<R, uint16_t>(FRAMECTL),
                    field<R, uint16_t>(SEQCTL),
                    field<R, uint16_t>(QOSCTL),
                    field<R, uint32_t>(ARLEN),
                    field<R, uint32_t>(CKEYLEN),
                    field<R, uint32_t>(ICVLEN),
                    field<R, uint32_t>(HTCTL),
                    field<R, uint64_t>(PN),
                    field<R, uint64_t>(ADDR1),
                    field<R, uint64_t>(ADDR2),
                    field<R, uint64_t>(ADDR3),
                    field<R, uint64_t>(ADDR4),
                    field<R, bytes>(ARWIN),
                    field<R, bytes>(CIPHERKEY)};
        }
        // WiMAX records are read as qwimaxsa with its own mode enumeration.
        case WIMAX: {
            using R = qwimaxsa;
            return {field<R, direction_t>(DIRECTION),
                    field<R, wimaxmode_t>(MODE),
                    field<R, cipher_t>(CIPHER),
                    field<R, bool>(HT),
                    field<R, bool>(EC),
                    field<R, bool>(ESF),
                    field<R, bool>(CI),
                    field<R, bool>(EH),
                    field<R, uint8_t>(TYPE),
                    field<R, uint8_t>(EKS),
                    field<R, uint8_t>(FID),
                    field<R, uint16_t>(CID),
                    field<R, uint32_t>(PN),
                    field<R, uint32_t>(CKEYLEN),
                    field<R, uint32_t>(ARLEN),
                    field<R, bytes>(ARWIN),
                    field<R, bytes>(CIPHERKEY)};
        }
        // RLC falls through to LTE, so the RLC-only fields (poll bit, bitmap, SUFI) are compared
        // for LTE records too, with whatever values those records hold.
        case LTE:
        case RLC: {
            using R = qltesa;
            return {field<R, direction_t>(DIRECTION),
                    field<R, protocol_t>(TYPE),
                    field<R, cipher_t>(CIPHER),
                    field<R, auth_t>(AUTH),
                    field<R, int>(SNLEN),
                    field<R, bool>(DATACTRL),
                    field<R, bool>(POLLBIT),
                    field<R, bool>(EXTENSION),
                    field<R, bool>(RSN),
                    field<R, uint8_t>(PDUTYPE),
                    field<R, uint8_t>(HDREXT),
                    field<R, uint8_t>(PGKINDEX),
                    field<R, uint8_t>(SDUTYPE),
                    field<R, uint8_t>(BEARER),
                    field<R, uint16_t>(LENGTHIND),
                    field<R, uint16_t>(PTKINDENT),
                    field<R, uint16_t>(KDID),
                    field<R, uint32_t>(SEQNUM),
                    field<R, uint32_t>(CKEYLEN),
                    field<R, uint32_t>(AKEYLEN),
                    field<R, uint32_t>(ICVLEN),
                    field<R, uint32_t>(HFNI),
                    field<R, uint32_t>(FMS),
                    field<R, uint32_t>(BITMAPLEN),
                    field<R, uint32_t>(NMP),
                    field<R, uint32_t>(HRW),
                    field<R, uint32_t>(FRESH),
                    field<R, bytes>(SUFI),
                    field<R, bytes>(BITMAP),
                    field<R, bytes>(CIPHERKEY),
                    field<R, bytes>(AUTHKEY)};
        }
        // SRTP reads its cipher through srtpcipher_t rather than the general cipher_t, and its
        // CSRC list as 32-bit words, which go through text_of's last branch.
        case SRTP: {
            using R = qsrtpsa;
            return {field<R, direction_t>(DIRECTION),
                    field<R, protocol_t>(MODE),
                    field<R, srtpcipher_t>(CIPHER),
                    field<R, bool>(EXTENSION),
                    field<R, bool>(PADDING),
                    field<R, bool>(MARKER),
                    field<R, bool>(MKI),
                    field<R, uint8_t>(VERSION),
                    field<R, uint8_t>(TYPE),
                    field<R, uint16_t>(SEQNUM),
                    field<R, uint32_t>(ARLEN),
                    field<R, uint32_t>(CKEYLEN),
                    field<R, uint32_t>(AKEYLEN),
                    field<R, uint32_t>(SALTLEN),
                    field<R, uint32_t>(ICVLEN),
                    field<R, uint32_t>(CC),
                    field<R, uint32_t>(ROC),
                    field<R, uint32_t>(SSRC),
                    field<R, uint32_t>(BLKSIZE),
                    field<R, uint32_t>(MKILEN),
                    field<R, bytes>(ARWIN),
                    field<R, bytes>(CIPHERKEY),
                    field<R, bytes>(AUTHKEY),
                    field<R, bytes>(SALT),
                    field<R, bytes>(EXTHDR),
                    field<R, bytes>(MKIDATA),
                    field<R, words>(CSRC)};
        }
        // The MTU of the two TLS records is no part of a record's protection
        // (the engines only report it), and their elements do not carry it.
        case TLS: {
            using R = qtlsa;
            // The TLS record is read with the version, which separates TLS from DTLS, and with the
            // epoch and the 64-bit sequence number.
            return {field<R, direction_t>(DIRECTION),
                    field<R, tls_ciphersuite_t>(CIPHERSUITE),
                    field<R, tlsver_t>(VERSION),
                    field<R, tlstype_t>(TYPE),
                    field<R, bool>(RANDIV),
                    field<R, bool>(IVEX),
                    field<R, bool>(ENCTHENMAC),
                    field<R, uint16_t>(EPOCH),
                    field<R, uint32_t>(ARLEN),
                    field<R, uint32_t>(CKEYLEN),
                    field<R, uint32_t>(AKEYLEN),
                    field<R, uint32_t>(IVLEN),
                    field<R, uint32_t>(SALTLEN),
                    field<R, uint32_t>(ICVLEN),
                    field<R, uint64_t>(SEQNUM),
                    field<R, bytes>(ARWIN),
                    field<R, bytes>(CIPHERKEY),
                    field<R, bytes>(AUTHKEY),
                    field<R, bytes>(IV),
                    field<R, bytes>(SALT)};
        }
        // The TLS 1.3 record carries no authentication key, salt or version, so its list is
        // shorter than the TLS one.
        case TLS13: {
            using R = qtlsa13;
            return {field<R, direction_t>(DIRECTION),
                    field<R, tls_ciphersuite_t>(CIPHERSUITE),
                    field<R, tlstype_t>(TYPE),
                    field<R, uint32_t>(ARLEN),
                    field<R, uint32_t>(CKEYLEN),
                    field<R, uint32_t>(IVLEN),
                    field<R, uint32_t>(ICVLEN),
                    field<R, uint64_t>(SEQNUM),
                    field<R, bytes>(ARWIN),
                    field<R, bytes>(CIPHERKEY),
                    field<R, bytes>(IV)};
        }
        // Only four fields of the UDP record are compared.
        case UDPP: {
            using R = qudpsa;
            return {field<R, direction_t>(DIRECTION), field<R, uint16_t>(SOURCE),
                    field<R, uint16_t>(DESTINATION), field<R, uint32_t>(MTU)};
        }
        // RCVWINDOW and RCVWND are two distinct field ids, and both are compared.
        case TCPP: {
            using R = qtcpsa;
            return {field<R, direction_t>(DIRECTION), field<R, uint8_t>(OFFSET),
                    field<R, uint8_t>(FLAGS),         field<R, uint16_t>(SOURCE),
                    field<R, uint16_t>(DESTINATION),  field<R, uint16_t>(RCVWINDOW),
                    field<R, uint16_t>(URGENT),       field<R, uint16_t>(RCVWND),
                    field<R, uint32_t>(SEQNUM),       field<R, uint32_t>(MTU),
                    field<R, uint32_t>(ACKNUM),       field<R, uint32_t>(RCVNXT),
                    field<R, uint32_t>(TCPTIMEOUT)};
        }
        // The ICMP record holds its addresses as byte arrays, compared through their to_string
        // text.
        case ICMPP: {
            using R = qicmpsa;
            return {field<R, direction_t>(DIRECTION), field<R, iana_t>(VERSION),
                    field<R, icmpmsg_t>(MESSAGE),     field<R, icmpcode_t>(ICMPCODE),
                    field<R, uint8_t>(DSECN),         field<R, uint8_t>(TTLHOP),
                    field<R, uint8_t>(FLAGS),         field<R, uint16_t>(FRAGOFFSET),
                    field<R, uint16_t>(ID),           field<R, uint32_t>(LABEL),
                    field<R, bytes>(SOURCE),          field<R, bytes>(DESTINATION)};
        }
        // The IP record carries its extension headers as one byte array in EXTHDR.
        case IP: {
            using R = qipsa;
            return {field<R, direction_t>(DIRECTION), field<R, iana_t>(VERSION),    field<R, iana_t>(NH),
                    field<R, bytes>(SOURCE),          field<R, bytes>(DESTINATION), field<R, bytes>(EXTHDR),
                    field<R, uint8_t>(DSECN),         field<R, uint8_t>(TTLHOP),    field<R, uint8_t>(FLAGS),
                    field<R, uint16_t>(FRAGOFFSET),   field<R, uint16_t>(ID),       field<R, uint32_t>(LABEL),
                    field<R, uint32_t>(MTU),          field<R, bool>(NODEJUMBO)};
        }
        // The IPsec list starts with the enum and string fields, and the loops below append the
        // rest by type.
        case IPSEC: {
            using R = qipsecsa;
            // AUDITLOG is read as a std::string, so a changed log path shows up as a difference.
            std::vector<probe> p = {
                field<R, direction_t>(DIRECTION), field<R, iana_t>(VERSION),  field<R, iana_t>(NH),
                field<R, ipmode_t>(MODE),         field<R, cipher_t>(CIPHER), field<R, auth_t>(AUTH),
                field<R, std::string>(AUDITLOG)};
            // Each loop appends one probe per field id, all read as the type the loop names.
            // Moving a field id into another loop changes the type it is read as.
            for (field_t f : {SEQNUMOVRFLW, STATEFULFRAG, BYPASSDF, BYPASSDSCP, NAT, NCHK, MOREFRAG, USEXT,
                              RANDIV, NODEJUMBO, AUDIT})
                p.push_back(field<R, bool>(f));
            // One-byte header fields.
            for (field_t f : {DSECN, TTLHOP, FLAGS}) p.push_back(field<R, uint8_t>(f));
            // 16-bit fields, including the NAT ports.
            for (field_t f : {NATSRC, NATDST, ID, FRAGOFFSET}) p.push_back(field<R, uint16_t>(f));
            // 32-bit fields, among them the SPI, the sequence and extended sequence numbers, all
            // key and IV lengths, the TFC padding length and the fragment values.
            for (field_t f : {SPI, SEQNUM, EXTSEQNUM, ARLEN, CKEYLEN, AKEYLEN, IVLEN, SALTLEN, LABEL, FRAGID,
                              MTU, ICVLEN, HDRLEN, TFCLEN})
                p.push_back(field<R, uint32_t>(f));
            // 64-bit counters for the byte count and the lifetime.
            for (field_t f : {BYTECNT, LIFETIME}) p.push_back(field<R, uint64_t>(f));
            // Byte-array fields: the window, the keys, the salt, the addresses and the extension
            // headers.
            for (field_t f : {ARWIN, CIPHERKEY, AUTHKEY, SALT, SOURCE, DESTINATION, EXTHDR})
                p.push_back(field<R, bytes>(f));
            // A random IV is drawn per packet: the record's IV is then not read.
            probe iv = field<R, bytes>(IV);
            // The IV is compared only when RANDIV is false on the record the condition is given.
            // With RANDIV true the record's IV plays no part in the engine's output.
            iv.read_when = [](qsecass& r) { return !static_cast<R&>(r).get_field<bool>(RANDIV); };
            // The IV probe is appended last, so a failure message names it after every other IPsec
            // field.
            p.push_back(iv);
            // The list returned holds the seven leading probes, one per field id of each loop, and
            // the conditional IV probe.
            return p;
        }
        // The integrity record includes the CRC switches (zero init, byte swaps, complemented
        // output) and the polynomial, all compared as written.
        case INTEGRITY: {
            using R = qintegritysa;
            return {field<R, auth_t>(AUTH),      field<R, direction_t>(DIRECTION),
                    field<R, bool>(ZEROINIT),    field<R, bool>(SWAPIN),
                    field<R, bool>(SWAPOUT),     field<R, bool>(COMPOUT),
                    field<R, uint32_t>(AKEYLEN), field<R, uint32_t>(IVLEN),
                    field<R, uint32_t>(ICVLEN),  field<R, uint32_t>(FRESH),
                    field<R, uint32_t>(COUNT),   field<R, uint32_t>(POLYNOMIAL),
                    field<R, bytes>(AUTHKEY),    field<R, bytes>(IV)};
        }
        // The confidentiality record's BEARER is read as a single byte and its COUNT as a 32-bit
        // word.
        case CONFIDENT: {
            using R = qconfidentsa;
            return {field<R, cipher_t>(CIPHER),  field<R, direction_t>(DIRECTION),
                    field<R, uint32_t>(CKEYLEN), field<R, uint32_t>(IVLEN),
                    field<R, uint32_t>(AADLEN),  field<R, uint32_t>(ICVLEN),
                    field<R, uint32_t>(COUNT),   field<R, uint32_t>(BLOCKSIZE),
                    field<R, uint8_t>(BEARER),   field<R, bytes>(CIPHERKEY),
                    field<R, bytes>(IV)};
        }
        // The memory blob record compares the two key lengths and the two keys.
        case BLOB: {
            using R = qmemblobsa;
            return {field<R, direction_t>(DIRECTION), field<R, uint32_t>(BKEKLEN),
                    field<R, uint32_t>(BLOBKEYLEN), field<R, bytes>(BKEK), field<R, bytes>(BLOBKEY)};
        }
        // The XMSS record compares key mode, algorithm, tree height, Winternitz value and both
        // keys.
        case XMSS: {
            using R = qxmssa;
            return {field<R, direction_t>(DIRECTION), field<R, keymode_t>(MODE),
                    field<R, xmss_algorithm_t>(AUTH), field<R, uint32_t>(LENGTH),
                    field<R, uint32_t>(TREEHEIGHT),   field<R, uint32_t>(WINTZ),
                    field<R, bytes>(PRVKEY),          field<R, bytes>(PUBKEY)};
        }
        // The hash-based records' tree node stack is a cache the engines
        // rebuild from the private key; it is not compared.
        case LMS: {
            using R = qlmsa;
            return {field<R, direction_t>(DIRECTION), field<R, keymode_t>(MODE),
                    field<R, lms_algorithm_t>(AUTH),  field<R, lmots_algorithm_t>(AUTH),
                    field<R, uint32_t>(LENGTH),       field<R, uint32_t>(TREEHEIGHT),
                    field<R, bytes>(PRVKEY),          field<R, bytes>(PUBKEY)};
        }
        // The empty list makes the field loops in both comparisons do nothing. For these kinds the
        // field-list comparison and the element written a second time carry the check.
        default:
            // RSA, DSA, ECDSAFP, ECDSAF2M, ECDSAED: their engines read the key
            // objects, key mode and sizes, all of which the element carries
            // (compared as the element written again, below).
            return {};
    }
}

// One stream drawn with the optional parts of its record present.
struct row {
    // Raw attribute text, spliced verbatim between "<protocol " and ">" of the stream drawn for
    // the row. It must therefore be well-formed attribute syntax with escaped quotes.
    const char* protocol;  // attributes of <protocol>
    // Raw attribute text spliced into a self-closing <security .../> element. Attributes left out
    // are drawn by the generator.
    const char* security;  // attributes of <security>
};

// Kinds whose records are made from the operating system's entropy: outputs
// (signatures, key pairs, ciphertexts) are compared by status alone.
bool entropy_outputs(protocol_t kind) {
    // True only for the five public-key kinds. For these, both the engine comparison and the
    // in-memory versus file test skip output comparison, and the latter skips those streams
    // entirely.
    return kind == RSA || kind == DSA || kind == ECDSAFP || kind == ECDSAF2M || kind == ECDSAED;
}

// Each row is drawn under several seeds in the first test and once in the second. The third test
// runs these rows followed by the kNormalised rows.
const row kRows[] = {
    // IPsec: a window, ESN, NAT, TFC padding, IPv6 extension headers, random IV, audit, every key kind.
    {"prot=\"IPSEC\" dir=\"DECAP\" replay=\"NORMAL\"",
     "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" nh=\"UDP\" cipher=\"AES_CTR\" auth=\"HMAC_SHA2_256\" "
     "arlen=\"128\" usext=\"true\" nat=\"true\" nchk=\"true\" tfclen=\"32\" audit=\"false\" "
     "randiv=\"false\""},
    {"prot=\"IPSEC\" dir=\"ENCAP\" replay=\"NORMAL\"",
     "name=\"ipsecsa\" ver=\"IPV6\" mode=\"TUNNEL\" nh=\"TCP\" cipher=\"AES_GCM\" usext=\"true\" "
     "nat=\"true\" "
     "tfclen=\"7\" randiv=\"true\" seqnumovrflw=\"true\" statefulfrag=\"true\" audit=\"false\" "
     "exthdr=\"3C00000000000000\" bytecnt=\"12345\" lifetime=\"99999\""},
    {"prot=\"IPSEC\" dir=\"ENCAP\" replay=\"NORMAL\"",
     "name=\"ipsecsa\" ver=\"IPV6\" mode=\"TRANSPORT\" cipher=\"AES_CBC\" auth=\"AES_XCBC_MAC\" "
     "usext=\"false\" "
     "audit=\"true\" auditlog=\"readback_ipsec_audit.log\" randiv=\"false\""},
    {"prot=\"IPSEC\" dir=\"DECAP\" replay=\"NORMAL\"",
     "name=\"ipsecsa\" ver=\"IPV6\" mode=\"TRANSPORT\" cipher=\"CHACHA20_POLY1305\" arlen=\"64\" "
     "audit=\"false\""},
    // TLS and DTLS: a DTLS window and epoch, encrypt-then-MAC, salts, random IVs.
    {"prot=\"TLS\" dir=\"DECAP\" replay=\"NORMAL\"",
     "name=\"tlsa\" ver=\"DTLS\" ciphersuite=\"TLS_RSA_WITH_AES_128_CBC_SHA256\" arlen=\"64\" "
     "encthenmac=\"true\" "
     "randiv=\"false\""},
    {"prot=\"TLS\" dir=\"ENCAP\" replay=\"NORMAL\"",
     "name=\"tlsa\" ver=\"TLS12\" ciphersuite=\"TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384\" randiv=\"true\""},
    {"prot=\"TLS\" dir=\"DECAP\" replay=\"NORMAL\"",
     "name=\"tlsa\" ver=\"TLS11\" ciphersuite=\"TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA\" randiv=\"false\" "
     "encthenmac=\"false\""},
    {"prot=\"TLS13\" dir=\"DECAP\"", "name=\"tlsa13\" ciphersuite=\"TLS_CHACHA20_POLY1305_SHA256\""},
    {"prot=\"TLS13\" dir=\"ENCAP\"",
     "name=\"tlsa13\" ciphersuite=\"TLS_AES_128_CCM_8_SHA256\" type=\"HANDSHAKE\""},
    // The plain transport and network kinds.
    {"prot=\"UDPP\" dir=\"DECAP\"", "name=\"udpsa\""},
    {"prot=\"TCPP\" dir=\"ENCAP\"", "name=\"tcpsa\""},
    {"prot=\"TCPP\" dir=\"DECAP\"", "name=\"tcpsa\" seqnum=\"4294967295\""},
    {"prot=\"ICMPP\" dir=\"ENCAP\"", "name=\"icmpsa\" ver=\"ICMPV6\""},
    {"prot=\"ICMPP\" dir=\"DECAP\"", "name=\"icmpsa\" ver=\"ICMP\""},
    {"prot=\"IP\" dir=\"ENCAP\"", "name=\"ipsa\" ver=\"IPV6\" nh=\"UDP\" exthdr=\"1100000000000000\""},
    {"prot=\"IP\" dir=\"DECAP\"", "name=\"ipsa\" ver=\"IPV4\" nh=\"TCP\" mtu=\"9000\""},
    // MACsec: XPN with its salt and SSCI, a window, VLAN tags, a non-XPN record with the extension.
    {"prot=\"MACSEC\" dir=\"DECAP\" replay=\"NORMAL\"",
     "name=\"macsecsa\" mode=\"AES_GCM_XPN_256\" arlen=\"64\" vlantag1=\"2292711425\" "
     "vlantag2=\"2164260866\""},
    {"prot=\"MACSEC\" dir=\"ENCAP\" replay=\"NORMAL\"",
     "name=\"macsecsa\" mode=\"AES_GCM_128\" usext=\"true\""},
    // SRTP: extension header, MKI, padding and a window.
    {"prot=\"SRTP\" dir=\"DECAP\" replay=\"NORMAL\"",
     "name=\"srtpsa\" cipher=\"AES_CTR_SHA1\" ext=\"true\" mki=\"true\" pad=\"true\" blksize=\"16\" "
     "arlen=\"64\""},
    {"prot=\"SRTP\" dir=\"ENCAP\" replay=\"NORMAL\"",
     "name=\"srtpsa\" cipher=\"ARIA_192_CTR_HMAC_SHA1_32\" ext=\"true\" pad=\"true\" blksize=\"8\" "
     "mki=\"false\""},
    {"prot=\"SRTP\" dir=\"DECAP\" replay=\"NORMAL\"",
     "name=\"srtpsa\" cipher=\"AEAD_AES_256_GCM\" ext=\"true\""},
    // WiFi and WiGig: a window, protected and integrity-only frames.
    {"prot=\"WIFI\" dir=\"DECAP\" replay=\"NORMAL\"",
     "name=\"wifisa\" cipher=\"AES_GCM\" framectl=\"4547\" arlen=\"64\" fcs=\"true\""},
    {"prot=\"WIGIG\" dir=\"ENCAP\" replay=\"NORMAL\"",
     "name=\"wifisa\" cipher=\"NULL_CIPHER\" auth=\"AES_GMAC\""},
    // WiMAX with a window.
    {"prot=\"WIMAX\" dir=\"DECAP\" replay=\"NORMAL\"",
     "name=\"wimaxsa\" cipher=\"AES_CCM\" arlen=\"64\" eh=\"true\" ht=\"false\" esf=\"true\" ci=\"true\""},
    // LTE PDCP and RLC.
    {"prot=\"LTE\" dir=\"DOWNLINK\" replay=\"NORMAL\"",
     "name=\"ltesa\" cipher=\"SNOWV_GCM\" datctrl=\"1\" snlen=\"18\""},
    {"prot=\"RLC\" dir=\"UPLINK\" replay=\"NORMAL\"",
     "name=\"ltesa\" cipher=\"AES_CTR\" auth=\"AES_CMAC\" datctrl=\"1\" snlen=\"12\" poll=\"1\" ext=\"1\""},
    // Stand-alone integrity, confidentiality and memory blobs.
    {"prot=\"INTEGRITY\" dir=\"DEC\"", "name=\"integritysa\" auth=\"SNOWA\""},
    {"prot=\"INTEGRITY\" dir=\"ENC\"",
     "name=\"integritysa\" auth=\"CRC_POLY\" akeylen=\"32\" polynomial=\"79764919\" "
     "zeroinit=\"true\" swapin=\"false\" swapout=\"true\" compout=\"false\""},
    {"prot=\"INTEGRITY\" dir=\"ENC\"", "name=\"integritysa\" auth=\"HMAC_SHA2_384\""},
    {"prot=\"CONFIDENT\" dir=\"DEC\"", "name=\"confidentsa\" cipher=\"AES_CCM\""},
    {"prot=\"CONFIDENT\" dir=\"ENC\"", "name=\"confidentsa\" cipher=\"ZUCE\""},
    {"prot=\"BLOB\" dir=\"DECAP\"", "name=\"memblobsa\" bkeklen=\"32\" blobkeylen=\"24\""},
    // Public-key and hash-based signature kinds.
    {"prot=\"RSA\" dir=\"DECAP\"", "name=\"rsasa\" mode=\"RSADECRYPT\" bitsize=\"1024\" enc=\"OAEP_SHA\""},
    {"prot=\"RSA\" dir=\"ENCAP\"", "name=\"rsasa\" mode=\"PKISIGN\" bitsize=\"1024\" padtype=\"PSS\""},
    {"prot=\"DSA\" dir=\"DECAP\"", "name=\"dsasa\" bitsize=\"1024\""},
    {"prot=\"ECDSAFP\" dir=\"DECAP\"", "name=\"ecdsafpsa\" curve=\"secp256r1\""},
    {"prot=\"ECDSAF2M\" dir=\"ENCAP\"", "name=\"ecdsaf2msa\" mode=\"PKISIGN\" curve=\"sect233k1\""},
    {"prot=\"ECDSAED\" dir=\"DECAP\"", "name=\"ecdsaedsa\""},
    {"prot=\"XMSS\" dir=\"DECAP\"", "name=\"xmssa\" auth=\"XMSS_SHA2_10_256\""},
    {"prot=\"LMS\" dir=\"DECAP\"", "name=\"lmsa\" otsauth=\"LMOTS_SHA256_N32_W4\""},
    {"prot=\"LMS\" dir=\"ENCAP\"", "name=\"lmsa\" mode=\"PKISIGN\""},
};

// Values that a drawing, a record or an engine takes otherwise than given:
// lengths an engine sets by its algorithm, arrays shorter or longer than
// their lengths, header bits given through another value, switches a
// direction overrides.
const row kNormalised[] = {
    {"prot=\"SRTP\" dir=\"ENCAP\" replay=\"NORMAL\"",
     "name=\"srtpsa\" cipher=\"AES_CTR_SHA1\" blksize=\"16\" ver=\"255\""},
    {"prot=\"SRTP\" dir=\"ENCAP\" replay=\"NORMAL\"",
     "name=\"srtpsa\" cipher=\"AEAD_AES_128_GCM\" blksize=\"8\" ver=\"160\" pad=\"false\""},
    {"prot=\"SRTP\" dir=\"DECAP\" replay=\"NORMAL\"",
     "name=\"srtpsa\" cipher=\"AES_CTR_SHA1\" blksize=\"16\" ver=\"160\" arlen=\"32\""},
    {"prot=\"SRTP\" dir=\"ENCAP\" replay=\"NORMAL\"",
     "name=\"srtpsa\" cipher=\"AEAD_AES_256_CCM\" icvlen=\"3\""},
    {"prot=\"IPSEC\" dir=\"ENCAP\" replay=\"NORMAL\"",
     "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" cipher=\"AES_CBC\" auth=\"HMAC_SHA1\" ivlen=\"0\" "
     "randiv=\"false\" tfclen=\"0\" audit=\"false\""},
    {"prot=\"IPSEC\" dir=\"ENCAP\" replay=\"NORMAL\"",
     "name=\"ipsecsa\" ver=\"IPV6\" mode=\"TRANSPORT\" cipher=\"AES_CCM\" ivlen=\"0\" randiv=\"false\" "
     "tfclen=\"0\" audit=\"false\""},
    {"prot=\"IPSEC\" dir=\"ENCAP\" replay=\"NORMAL\"",
     "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" cipher=\"AES_GCM\" ivlen=\"16\" saltlen=\"2\" "
     "randiv=\"false\" tfclen=\"0\" audit=\"false\""},
    {"prot=\"IPSEC\" dir=\"ENCAP\" replay=\"NORMAL\"",
     "name=\"ipsecsa\" ver=\"IPV4\" mode=\"TUNNEL\" cipher=\"AES_CTR\" auth=\"HMAC_SHA2_256\" ivlen=\"3\" "
     "akeylen=\"0\" randiv=\"false\" tfclen=\"0\" audit=\"false\""},
    {"prot=\"MACSEC\" dir=\"ENCAP\" replay=\"NORMAL\"",
     "name=\"macsecsa\" mode=\"AES_GCM_128\" entransmit=\"false\""},
    {"prot=\"MACSEC\" dir=\"ENCAP\" replay=\"NORMAL\"",
     "name=\"macsecsa\" mode=\"AES_GCM_256\" keylen=\"0\""},
    {"prot=\"MACSEC\" dir=\"ENCAP\" replay=\"NORMAL\"",
     "name=\"macsecsa\" mode=\"AES_GCM_XPN_128\" usext=\"false\" salt=\"0102\""},
    {"prot=\"CONFIDENT\" dir=\"ENC\"",
     "name=\"confidentsa\" cipher=\"AES_CBC\" cipherkey=\"A0ABDA23DACBA59E01457BD5F4964AE850CB8ACB\""},
    {"prot=\"WIMAX\" dir=\"ENCAP\" replay=\"NORMAL\"", "name=\"wimaxsa\" cipher=\"AES_CCM\" ckeylen=\"24\""},
    {"prot=\"WIFI\" dir=\"ENCAP\" replay=\"NORMAL\"", "name=\"wifisa\" cipher=\"AES_GCM\" icvlen=\"5\""},
    {"prot=\"TLS\" dir=\"ENCAP\" replay=\"NORMAL\"",
     "name=\"tlsa\" ver=\"TLS12\" ciphersuite=\"TLS_RSA_WITH_AES_128_CBC_SHA\" randiv=\"false\" ivlen=\"0\""},
};

// The stream's record written as its `security` element and read back by
// the reader of generated files (under the stream's own kind and direction).
std::shared_ptr<qsecass> read_back(qstream& stream, const std::string& element, std::string& err) {
    // The kind and direction are taken from the drawn stream, so the record is read back under the
    // same protocol and direction it was written for.
    const protocol_t kind = stream.get_field<protocol_t>(TYPE);
    const direction_t dir = stream.get_field<direction_t>(DIRECTION);
    // Wraps the element in a single stream named "s" whose protocol element repeats the kind and
    // direction as enum names. The find below looks the stream up by that name.
    const std::string body = "<stream name=\"s\"><protocol prot=\"" + EnumString<protocol_t>::From(kind) +
                             "\" dir=\"" + EnumString<direction_t>::From(dir) + "\">" + element +
                             "</protocol></stream>";
    // The document is built under the "quorx" tag, whereas the tests that draw streams use "zqx".
    auto doc = qvtest::parse(qvtest::quorvex_doc("quorx", body));
    std::unique_ptr<genvec> g;
    // Everything the generator prints while reading is captured into err, which the caller shows
    // when the read-back fails.
    err = qvtest::stderr_of([&] { g = std::make_unique<genvec>(doc, nullptr, 99); });
    // A document the reader rejects leaves no stream "s". The function then returns null, and the
    // caller's ASSERT_TRUE reports the element and err.
    auto it = g->get_streams().find("s");
    if (it == g->get_streams().end()) return nullptr;
    // The record is taken from the stream while g, which owns the stream, is still alive. g is
    // destroyed when the function returns.
    return InterfaceVx::qexec::copy_record(*it->second);
}

// The stream's packets run one after the other through an engine on record a
// and one on record b (each packet on the record the engine before handed
// back, as a responder runs them): the same statuses and outputs, and the
// records handed back agree on every field the engines read.
void expect_engines_alike(qstream& stream, const std::list<std::shared_ptr<qpacket>>& packets,
                          std::shared_ptr<qsecass> rec_a, std::shared_ptr<qsecass> rec_b) {
    // The engine is chosen by the stream's kind, and both records are run through the same engine.
    const protocol_t kind = stream.get_field<protocol_t>(TYPE);
    // The direction is reduced to a send or receive flag that make_output and run_engine both
    // take.
    const bool fwd = is_sending(stream.get_field<direction_t>(DIRECTION));
    // Both engines get a qrand seeded alike, so anything drawn per packet, such as a random IV, is
    // the same sequence on both sides. Different seeds would make outputs differ even for
    // identical records.
    auto rand_a = std::make_shared<qrand>(5), rand_b = std::make_shared<qrand>(5);
    // ASSERT in a void helper returns from the helper only, and the calling test goes on to its
    // next row.
    ASSERT_TRUE(rec_a && rec_b);
    // An empty packet list would pass without running either engine, so it is rejected.
    ASSERT_FALSE(packets.empty());
    int i = 0;
    for (auto& packet : packets) {
        SCOPED_TRACE("packet " + std::to_string(i++));
        // get_data hands out the packet's input pointer. The same pointer is set back just after,
        // so the packet holds its input afterwards whatever get_data did with it.
        bytes_ptr in;
        packet->get_data(INPUT, in);
        // A packet with no input is run with an empty array.
        const bytes input_bytes = in ? *in : bytes();
        packet->set_data(INPUT, in);
        // OUTLEN gives the output size the packet expects, and make_output sizes the output buffer
        // from it.
        const uint32_t outlen = packet->get_field<uint32_t>(OUTLEN);
        uint32_t status_a = 0, status_b = 0;
        // Each engine gets its own copy of the input, so an engine that writes into its input
        // cannot change what the other one sees.
        bytes_ptr in_a = std::make_shared<bytes>(input_bytes), in_b = std::make_shared<bytes>(input_bytes);
        bytes_ptr out_a = InterfaceVx::qexec::make_output(kind, fwd, input_bytes.get_size(), outlen);
        bytes_ptr out_b = InterfaceVx::qexec::make_output(kind, fwd, input_bytes.get_size(), outlen);
        // run_engine may replace next_a and next_b with the record after the packet, such as an
        // advanced sequence number or window. They start as the current records.
        std::shared_ptr<qsecass> next_a = rec_a, next_b = rec_b;
        // Engine diagnostics on stderr are swallowed, and failures show only through the compared
        // statuses and outputs.
        qvtest::stderr_of([&] {
            InterfaceVx::qexec::run_engine(kind, rand_a, next_a, in_a, out_a, fwd, status_a);
            InterfaceVx::qexec::run_engine(kind, rand_b, next_b, in_b, out_b, fwd, status_b);
        });
        // Statuses are compared for every kind, including the entropy kinds whose outputs are not
        // compared.
        EXPECT_EQ(status_b, status_a);
        if (!entropy_outputs(kind)) {
            // A null output compares as an empty string.
            EXPECT_EQ(out_b ? out_b->to_string() : "", out_a ? out_a->to_string() : "");
        }
        // A record is replaced only when the engine handed one back. Otherwise the next packet
        // runs on the same record.
        if (next_a) rec_a = next_a;
        if (next_b) rec_b = next_b;
        // After each packet the two records are compared on every field the engine reads.
        // read_when is evaluated on record a only, so the set of fields compared follows a's
        // state.
        for (const probe& p : fields_of(kind)) {
            if (p.read_when && !p.read_when(*rec_a)) continue;
            std::string a, b;
            // Field reads may print to stderr, and that output is discarded.
            qvtest::stderr_of([&] {
                a = p.read(*rec_a);
                b = p.read(*rec_b);
            });
            // The probe's name, field and type, labels which field differs.
            EXPECT_EQ(b, a) << p.name;
        }
    }
}

}  // namespace

// Every field an engine reads comes back from the record's element equal, and
// the element written again from the record read back is the same text.
TEST(RecordReadBack, EveryFieldAnEngineReadsComesBackFromTheWrittenRecord) {
    // Each row is drawn under three seeds.
    for (const row& r : kRows) {
        // The seed values come from an initializer list of unsigned ints and are widened to
        // uint64_t.
        for (uint64_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(r.protocol) + " " + r.security + " seed " + std::to_string(seed));
            // Three packets with input lengths drawn between 16 and 64, wrapped around the row's
            // protocol and security attributes.
            const std::string input = "<stream number=\"1\" packets=\"3\" datalen=\"16..64\"><protocol " +
                                      std::string(r.protocol) + "><security " + r.security +
                                      "/></protocol></stream>";
            std::shared_ptr<qdata> data;
            uint32_t errcode = 0;
            // The generator's stderr is kept in said and printed if generation fails.
            const std::string said = qvtest::stderr_of([&] {
                auto doc = qvtest::parse(qvtest::quorvex_doc("zqx", input));
                genvec g(doc, nullptr, seed);
                errcode = g.get_errcode();
                g.get(data);
            });
            // A row the generator rejects stops that row and seed here.
            ASSERT_EQ(errcode, 0u) << said;
            // The document asks for one stream, so exactly one flow is expected.
            ASSERT_EQ(data->get_flows().size(), 1u) << said;
            qstream& stream = *data->get_flows().begin()->second;
            const protocol_t kind = stream.get_field<protocol_t>(TYPE);
            const direction_t dir = stream.get_field<direction_t>(DIRECTION);
            // The drawn record, taken from the stream before writing.
            std::shared_ptr<qsecass> drawn = InterfaceVx::qexec::copy_record(stream);
            ASSERT_TRUE(drawn);
            // The element is written with the stream's direction, as the generator's files carry
            // it.
            const std::string element = xml_of(*drawn, dir);
            std::string err;
            // Reads the element back through a fresh generator, with err holding that generator's
            // stderr.
            std::shared_ptr<qsecass> back = read_back(stream, element, err);
            ASSERT_TRUE(back) << element << "\n" << err;

            // Every attribute the record's field list writes comes back with
            // the same value; then every field its engine reads, written or
            // derived from what is written.
            const std::vector<field_view> written = drawn->field_views(), again = back->field_views();
            // An empty field list would make the attribute loop below pass without checking
            // anything, so it counts as a failure.
            ASSERT_FALSE(written.empty()) << "no field list: " << element;
            ASSERT_EQ(again.size(), written.size()) << element;
            // Field views are compared position by position, so the read-back record must list its
            // fields in the same order as well as with equal text.
            for (size_t i = 0; i < written.size(); ++i) {
                EXPECT_STREQ(again[i].xml, written[i].xml);
                EXPECT_EQ(again[i].text, written[i].text) << written[i].xml << " lost in\n" << element;
            }

            // Then every field the engine reads, including fields not in the written list but
            // derived by the reader from what was written.
            for (const probe& p : fields_of(kind)) {
                if (p.read_when && !p.read_when(*drawn)) continue;
                std::string a, b;
                qvtest::stderr_of([&] {
                    a = p.read(*drawn);
                    b = p.read(*back);
                });
                EXPECT_EQ(b, a) << p.name << " lost in\n" << element;
            }
            // Writing the read-back record again must give the identical element text, so no
            // attribute is added, dropped or reordered.
            EXPECT_EQ(xml_of(*back, dir), element);

            // The engine on the record read back runs the stream's packets as
            // the engine on the drawn record does.
            expect_engines_alike(stream, data->get_packets().begin()->second,
                                 InterfaceVx::qexec::copy_record(stream), back);
        }
    }
    // The IPsec row with audit="true" names this log file. It is removed once every row has run.
    std::remove("readback_ipsec_audit.log");
}

// The element to_xml writes is the record's field list, attribute by
// attribute in its order (the element's `name`, and `dir` where to_xml writes
// its argument itself, aside).
TEST(RecordReadBack, TheWrittenElementIsTheFieldList) {
    // Each row is drawn once with seed 1 and one 16-byte packet.
    for (const row& r : kRows) {
        SCOPED_TRACE(std::string(r.protocol) + " " + r.security);
        const std::string input = "<stream number=\"1\" packets=\"1\" datalen=\"16\"><protocol " +
                                  std::string(r.protocol) + "><security " + r.security +
                                  "/></protocol></stream>";
        std::shared_ptr<qdata> data;
        qvtest::stderr_of([&] {
            auto doc = qvtest::parse(qvtest::quorvex_doc("zqx", input));
            genvec g(doc, nullptr, 1);
            g.get(data);
        });
        // Generation's errcode is not checked here: only the existence of data and of one flow is
        // asserted.
        ASSERT_TRUE(data);
        ASSERT_EQ(data->get_flows().size(), 1u);
        qstream& stream = *data->get_flows().begin()->second;
        std::shared_ptr<qsecass> drawn = InterfaceVx::qexec::copy_record(stream);
        ASSERT_TRUE(drawn);
        // The element is written with the stream's direction, as in the first test.
        const std::string element = xml_of(*drawn, stream.get_field<direction_t>(DIRECTION));
        tinyxml2::XMLDocument doc;
        // The written element must be well-formed XML before its attributes are walked.
        ASSERT_EQ(doc.Parse(element.c_str()), tinyxml2::XML_SUCCESS);
        std::vector<std::pair<std::string, std::string>> attributes, listed;
        // The attributes of <security> in document order, without "name", which identifies the
        // record class and is no field.
        for (auto* a = doc.FirstChildElement("security")->FirstAttribute(); a; a = a->Next())
            if (std::string(a->Name()) != "name") attributes.emplace_back(a->Name(), a->Value());
        // The field list as (attribute, text) pairs in the record's own order.
        for (const field_view& v : drawn->field_views()) listed.emplace_back(v.xml, v.text);
        // When there is exactly one more attribute than listed fields and the first attribute is
        // "dir", it is the direction to_xml writes from its argument and is dropped. For example,
        // 5 listed fields against 6 attributes starting with dir leaves 5 to compare.
        if (listed.size() + 1 == attributes.size() && attributes.front().first == "dir")
            attributes.erase(attributes.begin());
        // Comparing vectors of pairs checks names, values and order at once.
        EXPECT_EQ(listed, attributes) << element;
    }
}

// Generated in memory and through its generated file from the same seed, a
// stream holds the same packets and a record that its engine runs alike: the
// file carries every value the engine uses, as the stream in memory holds it.
TEST(RecordReadBack, TheGeneratedFileCarriesTheRecordTheStreamHoldsInMemory) {
    // The kNormalised rows are added here only: their values change between drawing and writing,
    // but the file and memory paths must still agree.
    std::vector<row> rows(std::begin(kRows), std::end(kRows));
    rows.insert(rows.end(), std::begin(kNormalised), std::end(kNormalised));
    for (const row& r : rows) {
        for (uint64_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(r.protocol) + " " + r.security + " seed " + std::to_string(seed));
            const std::string body = "<stream number=\"1\" packets=\"3\" datalen=\"16..64\"><protocol " +
                                     std::string(r.protocol) + "><security " + r.security +
                                     "/></protocol></stream>";
            // The same body and seed are generated once in memory and once through a file written
            // and read back.
            const qvtest::generation_result memory = qvtest::generated_in_memory(body, seed);
            const qvtest::generation_result file = qvtest::generated_through_file(
                body, seed, qvtest::private_path("readback_through_file.quorx"));
            // Both paths must end with the same error code. A row that fails on both is skipped at
            // the next line.
            ASSERT_EQ(file.errcode, memory.errcode) << memory.err << file.err;
            if (memory.errcode != 0) continue;
            ASSERT_TRUE(memory.data && file.data);
            // Each side must hold exactly one flow before its first flow is dereferenced below.
            ASSERT_EQ(memory.data->get_flowcnt(), 1u) << memory.err;
            ASSERT_EQ(file.data->get_flowcnt(), 1u) << file.err;
            qstream& stream = *memory.data->get_flows().begin()->second;
            qstream& read = *file.data->get_flows().begin()->second;
            // Keys from the operating system's entropy differ between two generations.
            if (entropy_outputs(stream.get_field<protocol_t>(TYPE))) continue;
            // The packet lists of each side's first stream, assumed to be the same stream since
            // each side has one flow.
            const auto packets = memory.data->get_packets().begin()->second;
            const auto again = file.data->get_packets().begin()->second;
            // Equal sizes let the loop below step both lists together without running past either
            // end.
            ASSERT_EQ(again.size(), packets.size());
            if (!entropy_outputs(stream.get_field<protocol_t>(TYPE))) {
                // Packets are paired by position.
                for (auto a = packets.begin(), b = again.begin(); a != packets.end(); ++a, ++b) {
                    bytes_ptr in_a, in_b, ex_a, ex_b;
                    (*a)->get_data(INPUT, in_a);
                    (*b)->get_data(INPUT, in_b);
                    (*a)->get_data(EXPECT, ex_a);
                    (*b)->get_data(EXPECT, ex_b);
                    // Inputs, expected outputs and expected statuses must match packet by packet.
                    // A missing array compares as empty text.
                    EXPECT_EQ(in_b ? in_b->to_string() : "", in_a ? in_a->to_string() : "");
                    EXPECT_EQ(ex_b ? ex_b->to_string() : "", ex_a ? ex_a->to_string() : "");
                    // The expected status the generator stored on each packet.
                    EXPECT_EQ((*b)->get_field<uint32_t>(STATUS), (*a)->get_field<uint32_t>(STATUS));
                    (*a)->set_data(INPUT, in_a);
                    (*b)->set_data(INPUT, in_b);
                    (*a)->set_data(EXPECT, ex_a);
                    (*b)->set_data(EXPECT, ex_b);
                }
            }
            // Finally both records run the in-memory stream's packets through the engine and must
            // behave alike.
            expect_engines_alike(stream, packets, InterfaceVx::qexec::copy_record(stream),
                                 InterfaceVx::qexec::copy_record(read));
        }
    }
    // Both the in-memory and the file generation of the audit row may write this log, so it is
    // removed after all rows.
    std::remove("readback_ipsec_audit.log");
}
