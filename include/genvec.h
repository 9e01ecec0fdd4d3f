// The test-vector generator: one object per test entry.
//
// A generator is built over a loaded XML document, an output path or none, and
// a seed, and does all its work inside the constructor:
//
//   root format  path   mode  effect
//   "zqx"        given  0     generator input read, streams drawn, packets
//                             written to the generated file at `path`
//   "zqx"        none   1     generator input read, streams drawn, packets kept
//                             in memory (get() hands them out)
//   "quorx"      none   2     a generated file read back into memory
//   "quorx"      given  -     the document is saved unchanged to `path`
//                             (mode stays 1, nothing is drawn)
//   other / none either      genvec::input_type_error is thrown
//
// Every choice comes from the generator's one qrand, in one fixed order: the
// order and number of draws are part of the interface, since a generated file
// must be reproducible from its seed. Failures while reading elements or
// drawing a stream are reported on standard error with an "on line N" text,
// leave an error code of the form 0x0F05xxxx, and the generator goes on with
// the next element.
//
//   auto doc = std::make_shared<tinyxml2::XMLDocument>();
//   doc->LoadFile("input.zqx");
//   Quorvex::genvec g(doc, nullptr, seed);     // doc is taken over
//   std::shared_ptr<Quorvex::qdata> data;
//   g.get(data);
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "qarray.h"
#include "qdata.h"
#include "qenums.h"
#include "qlogger.h"
#include "qpacket.h"
#include "qprotocol.h"
#include "qrand.h"
#include "qsecass.h"
#include "qstream.h"
#include "qtypes.h"
#include "qxml.h"

namespace Quorvex {

class genvec : public Quorvex::XMLPrinter, public std::exception {
public:
    using bytes_ptr = std::shared_ptr<qarray<uint8_t>>;
    using stream_map = std::map<std::string, std::shared_ptr<qstream>>;
    using packet_map = std::map<std::string, std::list<std::shared_ptr<qpacket>>>;
    using asciicolor = InterfaceVx::qlogger::asciicolor;

    // The attributes the input reader fills in on the elements of a stream it
    // makes up, kept as the element's user data: no value the user gave, so
    // no line names one as not used.
    using filled_attributes = std::set<std::string>;
    static bool filled_by_reader(const tinyxml2::XMLElement* e, const char* name) {
        const auto* filled = e ? static_cast<const filled_attributes*>(e->GetUserData()) : nullptr;
        return filled && filled->count(name) > 0;
    }

    // Error codes left in get_errcode() by the failing step.
    static constexpr uint32_t ERR_READER = 0x0F05056D;    // input reader (VisitEnter)
    static constexpr uint32_t ERR_DRAW = 0x0F051DF1;      // record drawing (engine)
    static constexpr uint32_t ERR_READBACK = 0x0F0505B0;  // packet read-back (Visit)
    static constexpr uint32_t ERR_GEN = 0x0F052161;       // packet generation (gen)
    static constexpr uint32_t ERR_GET = 0x0F052169;       // get() after writing a file

    // Most streams that one element of the input may stand for.
    static constexpr uint32_t max_streams = 1u << 16;
    // The longest output a read-back packet may announce: the largest input
    // the generator draws plus more than any kind adds to it.
    static constexpr uint32_t max_output_len = qrand::max_bytes + (1u << 20);

    // What a packet held in memory costs besides the bytes of its arrays: the
    // packet object, its names, list nodes and the copies of the lists that
    // the packet map and qdata keep (measured, rounded up).
    static constexpr uint64_t packet_overhead = 512;

    // The packets a generator keeps in memory (modes 1 and 2) would need more
    // than the memory limit it was given. Thrown out of the constructor: when a
    // stream's packet count is drawn, before its packets are made, and while
    // packets are made or read back, so that a run too large to hold stops
    // before it has taken the memory. Nothing has been reported when this is
    // thrown; what() says which stream needs how much.
    class memory_error : public std::runtime_error {
    public:
        explicit memory_error(const std::string& what);
    };

    // The root's format is neither "zqx" nor "quorx" (or the document has no
    // root). The message has already been written to standard error when this
    // is thrown; what() holds the same text. Programs that run other entries'
    // threads stop them and end with exit status 1.
    class input_type_error : public std::runtime_error {
    public:
        input_type_error();
    };

    // Takes the document over (doc is empty afterwards). Throws input_type_error
    // for an unknown format; with a path and "zqx", the file at path is opened
    // (and emptied) at once. A generated file ("quorx") given with a path is
    // copied there: byte for byte from `source`, the file the document was
    // loaded from, when it is given; otherwise printed from the document.
    // memory_limit: the bytes the packets kept in memory may take, estimated
    // (packet_overhead per packet and the bytes of its arrays); 0 sets no limit.
    // A generator that would go beyond it throws memory_error.
    genvec(std::shared_ptr<tinyxml2::XMLDocument>& doc, const char* path, uint64_t seed,
           const char* source = nullptr, uint64_t memory_limit = 0);
    ~genvec() override;

    genvec(const genvec&) = delete;
    genvec& operator=(const genvec&) = delete;

    // Makes the random source from the seed, resets the colours, reads the
    // document (VisitEnter/Visit/VisitExit) and, unless in mode 2, calls gen().
    void init();
    // Modes 1 and 2: data becomes a new qdata over the stream and packet maps.
    // Mode 0: data is left alone, error code ERR_GET and a line on standard error.
    void get(std::shared_ptr<qdata>& data);
    // A copy of text with every character passed through toupper.
    std::string upper(const char* text);

    // Input reader (genvec_reader.cpp).
    bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
    bool VisitExit(const tinyxml2::XMLElement& element) override;
    bool Visit(const tinyxml2::XMLText& text) override;
    using tinyxml2::XMLPrinter::Visit;
    using tinyxml2::XMLPrinter::VisitEnter;
    using tinyxml2::XMLPrinter::VisitExit;

    // Record-drawing frame: draws one stream from a protocol element and its
    // security element and registers it under the current stream name.
    void engine(const tinyxml2::XMLElement* protocol, const tinyxml2::XMLElement* security);

    // Packet generation and generated-file writer (genvec_gen.cpp).
    void gen();

    // State, for the programs and tests.
    uint32_t get_mode() const { return mode; }
    uint32_t get_errcode() const { return errcode; }
    uint64_t get_seed() const { return seed; }
    uint32_t get_ptrsize() const { return ptrsize; }
    uint32_t get_sgtsize() const { return sgtsize; }
    uint32_t get_totpkts() const { return totpkts; }
    // The bytes the packets kept in memory take, as the memory limit counts them.
    uint64_t get_held() const { return held_bytes; }
    // DEBUG, INFO, WARN, ERROR, FATAL, PASS.
    asciicolor get_color(int severity) const { return colors[severity]; }
    const std::string& get_streamname() const { return streamname; }
    void set_streamname(const std::string& name) { streamname = name; }
    const std::string& get_packets_range() const { return packets; }
    const std::string& get_streams_range() const { return streams; }
    const std::string& get_datalen_range() const { return datalen; }
    std::shared_ptr<qrand>& get_rand() { return rand; }
    const stream_map& get_streams() const { return flows; }
    const packet_map& get_packet_map() const { return pktmap; }

    // Per-call state of the record-drawing frame, handed to each kind's case.
    struct frame {
        const tinyxml2::XMLElement* protocol = nullptr;
        const tinyxml2::XMLElement* security = nullptr;
        protocol_t kind = NOPROTO;
        direction_t dir = NODIR;
        std::string replay = "NORMAL";  // anti-replay test list for the engine
        std::string file;               // payload file the generator reads, as written
        iana_t ipver = IPV4;            // IP version pick of IP, IPSEC and ICMPP
        std::string finder;             // the identifier its received packets find it by, if any
    };

    // One part of the identifier by which a received packet finds its
    // stream's flow: the attribute that may give it, its value as the
    // testbench compares it, and how it is drawn again (empty when given).
    struct id_part {
        const char* attribute;
        std::function<uint64_t()> value;
        std::function<void()> redraw;
    };

private:
    // ---- record-drawing frame and value conventions (genvec.cpp) ----

    // Stream registration: mode 2 the record alone; modes 0 and 1 the kind's
    // engine (qengines) on a new sending copy of the record, as
    // sending_copy() makes it (mode 1 also the record, mode 0 the engine only).
    void register_stream(const frame& f, std::shared_ptr<qsecass> record,
                         const std::function<std::shared_ptr<qsecass>()>& sending_copy,
                         bool postprocess = false);
    // The stream's identifier, made its own among the flows its received
    // packets may meet (the streams of the same record drawn so far, when it or
    // the other one receives): a drawn part is drawn again after a clash, a
    // clash of given parts is an engine error naming them and their values.
    // Draws nothing unless there is a clash.
    void claim_identifier(frame& f, const char* kind, const std::vector<id_part>& parts);
    // A part held in `value` (compared under `mask`): given when the attribute
    // `name` is present, else drawn again by `draw`.
    template <class T, class Draw>
    static id_part part(const tinyxml2::XMLElement* sec, const char* name, T& value, Draw draw,
                        uint64_t mask = ~uint64_t{0}) {
        id_part p{name, [&value, mask] { return uint64_t{value} & mask; }, nullptr};
        if (!sec->Attribute(name)) p.redraw = [&value, draw] { value = static_cast<T>(draw()); };
        return p;
    }
    // Calls fn(name, upper-cased value) for each attribute of element, in
    // document order.
    void each_attribute(const tinyxml2::XMLElement* element,
                        const std::function<void(const char* name, const std::string& value)>& fn);
    // Name pick: a colon list draws one item; the name is converted by the
    // enumeration's table (name lookup). Whether the table holds it.
    template <class E>
    bool pick(E& value, const std::string& upper_value);
    // The name a pick converts: the value, or the item a colon list draws.
    std::string picked_name(const std::string& upper_value);
    // Name lookup: the name converted by the enumeration's table. A name the
    // table does not hold leaves value as drawn, with one line on standard
    // error (say_not_a_name). Whether the table holds it.
    template <class E>
    bool name_lookup(E& value, const std::string& name);
    // The line for `name`, given to `attribute`, that is no name of its list:
    // it names the kind and stream being drawn, the value `drawn` that stays,
    // and the names the attribute takes (the kind's own list where the frame
    // knows it, in a stream of direction `dir` where that matters, else
    // `table`), the closest few when they are many. Draws nothing.
    // The names the kind being drawn takes for `attribute` (a colon list),
    // said before its attribute loop, for the line above.
    void takes_names(const char* attribute, const std::string& list) { names_taken[attribute] = list; }
    // The line for a name of the attribute being read that is no name of
    // `table`, `drawn` staying: inside a kind's drawing it waits for the
    // record (a later step may replace the drawn value), else it comes now.
    void not_a_name(const std::string& name, const std::string& drawn, std::vector<std::string> table);
    // The lines not_a_name held back for the stream being drawn, each naming
    // the value `record` (the stream's record, under `dir`) carries for its
    // attribute, or with none the value drawn when the name was read.
    void say_names_pending(qsecass* record, direction_t dir);
    void say_not_a_name(const std::string& attribute, const std::string& name, const std::string& drawn,
                        const std::vector<std::string>& table, bool replaced = false,
                        direction_t dir = NODIR) const;
    // Number draw: a list or range is drawn (true); anything else is left for
    // the literal query (false, value unchanged). An item that is no number
    // ends the call with an error naming the attribute being read.
    bool number_draw(const std::string& upper_value, uint32_t& value);
    // Literal queries: an absent attribute leaves value; one that does not
    // parse leaves it too, with one line on standard error naming it (unless
    // check_numbers named it already). A number of the security element read
    // past the field its kind carries it in ends the call with an error in
    // generator input; a generated file read back keeps it (say_wider).
    void query(const tinyxml2::XMLElement* e, const char* name, uint8_t& value);
    void query(const tinyxml2::XMLElement* e, const char* name, uint16_t& value);
    void query(const tinyxml2::XMLElement* e, const char* name, uint32_t& value);
    void query(const tinyxml2::XMLElement* e, const char* name, uint64_t& value);
    void query(const tinyxml2::XMLElement* e, const char* name, int32_t& value);
    static void query(const tinyxml2::XMLElement* e, const char* name, bool& value);
    // The form of every number the kind reads by literal query, checked once
    // before the kind's case runs: a number that does not parse is named
    // whether or not the configuration drawn for this stream reads it, and in
    // generator input one past the field its kind carries it in is refused.
    void check_numbers(const frame& f);
    template <class T>
    void literal(const tinyxml2::XMLElement* e, const char* name, T& value);
    // A number of a generated file read back that its field (or the room
    // another value leaves it) cannot hold: the file's packets were made with
    // the bits the field carries, so it is read as written, with one line
    // naming it, `field` and what the packets carry (`carried`).
    void say_wider(const tinyxml2::XMLElement* e, const char* name, const std::string& field,
                   const std::string& carried) const;
    // The one line for a value of a generated file read back that generator
    // input would be refused for: "... the attribute name=value " + `why`.
    void say_read_as_written(const tinyxml2::XMLElement* e, const char* name, const std::string& why) const;
    // The same for a number of the kind's table past its fixed field.
    void say_past_field(const tinyxml2::XMLElement* e, const char* name, uint64_t value) const;
    // A number of a generated file read back whose bits past its field an
    // earlier engine carried into the field above it (the LTE sidelink
    // header's PGK index into the PDU type, the ICMP fragment offset into the
    // IPv4 flags), where the stream's packets have that header. Declared by
    // carry_from before either number is read, so that their lines wait for
    // both; carry_into then names what the packets carry of the two and moves
    // those bits up, and the engine, which writes each field alone, rebuilds
    // the bytes the file holds. A number within its field declares nothing.
    void carry_from(const tinyxml2::XMLElement* e, const char* low, const char* low_label, const char* high,
                    const char* high_label);
    template <class L, class H>
    void carry_into(L& low, H& high);
    uint64_t carry_up(uint64_t low, uint64_t& high);  // carry_into's work: the low number kept
    // The form of every key, salt and MKI the kind reads as bytes, checked
    // once before the kind's case runs, as check_numbers does for numbers: a
    // text that is no whole bytes is named by its length whether or not the
    // configuration drawn for this stream reads it (the public-key kinds read
    // their DER keys with a line of their own).
    void check_keys(const frame& f);
    // The line on standard error for a value that stays as drawn because the
    // attribute `name`=`value` is not `what`.
    static void kept_drawn(const std::string& name, const std::string& value, const char* what);
    // Array query; the result code goes to the last array result.
    void query_array(const tinyxml2::XMLElement* e, const char* name, qarray<uint8_t>& value);
    // Array query of a key, IV or salt whose byte count the record's cipher
    // fixes (value arrives drawn at that count): a given array of another count
    // is refused, naming the attribute, its byte count and `takes` (what the
    // cipher or mode takes), rather than written back patched or cut.
    void query_sized_array(const tinyxml2::XMLElement* e, const char* kind, const char* name,
                           qarray<uint8_t>& value, const std::string& takes);
    // The byte count of a key, salt, IV or MKI given as whole bytes of
    // hexadecimal in generator input (0 when absent, empty, not whole bytes,
    // or read back from a generated file, whose lengths are written beside
    // their arrays). A given array without its length attribute sets that
    // length.
    uint32_t given_count(const tinyxml2::XMLElement* e, const char* name) const;
    // Draws among the items of a colon list that `takes` accepts, or returns
    // "" when none does. For a choice the seed drew that cannot take what the
    // user gave: the redraw happens only then, so inputs taken before keep
    // their draws.
    std::string draw_among(const std::string& list, const std::function<bool(const std::string&)>& takes);
    // draw_among as a value, for the shared redraw helpers (genvec_takes).
    std::function<std::string(const std::string&, const std::function<bool(const std::string&)>&)> drawer() {
        return [this](const std::string& list, const std::function<bool(const std::string&)>& takes) {
            return draw_among(list, takes);
        };
    }
    // The one line on standard error for a given value that the chosen
    // algorithm does not use or that the drawing replaces: names the
    // attribute (keying material by its length) and what the file carries.
    static void say_not_used(const char* kind, const tinyxml2::XMLElement* e, const char* name,
                             const std::string& why, const std::string& carried);
    // "on line <line> for <kind> unknown attribute : <name>, with value of : <value>"
    [[noreturn]] static void unknown_attribute(int line, const char* kind, const char* name,
                                               const std::string& value);
    // The record name check: value must equal expected, else the unknown-attribute error.
    static void check_record_name(int line, const char* kind, const char* expected, const char* name,
                                  const std::string& value);

    // ---- drawing cases (genvec_draw.cpp) ----
    void draw_udp(frame& f);
    void draw_tcp(frame& f);
    void draw_icmp(frame& f);
    void draw_ip(frame& f);
    // Shared by ICMP and IP, each default drawn before its query: DSCP/ECN,
    // TTL and the two addresses; then the identification of IPv4 (flags and
    // id) or of IPv6 (flow label). The fields of the other version keep what
    // they hold, and each of them given gets its line: the version does not
    // use it.
    void draw_addressing(const tinyxml2::XMLElement* sec, uint32_t addrlen, uint8_t& dsecn, uint8_t& ttl,
                         qarray<uint8_t>& src, qarray<uint8_t>& dst);
    void draw_identification(const tinyxml2::XMLElement* sec, const char* kind, bool v4, uint8_t& flags,
                             uint16_t& id, uint32_t& label);
    // The IP version a given `src` or `dst` fixes (IP, IPSEC, ICMPP; 4 bytes
    // IPV4 and ICMP, 16 IPV6 and ICMPV6): a version the seed drew whose
    // addresses have another length, or that one of `wishes` (what other
    // given values ask of it, the weightier first) does not take, is drawn
    // again among the names of `list` that take them all (failing that, the
    // address and the first wishes, ..., the address alone), so that inputs
    // taken before keep their draws. Nothing is drawn when the drawn version
    // takes them, nor when one name alone does.
    void steer_version(const tinyxml2::XMLElement* sec, const std::string& list, iana_t& version,
                       const std::vector<std::function<bool(iana_t)>>& wishes = {});
    // Refuses, naming them, a version name the kind (`versions`, "IPV4:IPV6"
    // or "ICMP:ICMPV6") does not run, given addresses of a length no version
    // of the kind has, two of different
    // lengths, and addresses the stream's version (given, or drawn from a
    // list without one that has them) does not have.
    void check_addresses(const tinyxml2::XMLElement* sec, const char* kind, const char* versions,
                         iana_t version) const;

    // ---- IPsec drawing case (genvec_ipsec.cpp) ----
    void draw_ipsec(frame& f);

    // ---- public-key conventions (genvec_pk.cpp, helpers in genvec_pk.h) ----
    // Key mode pick before a public-key case's attribute loop: from the
    // sending-side list when the stream direction is ENCAP, else from the
    // receiving-side list (a list without a colon takes no draw).
    keymode_t pick_key_mode(const frame& f);
    // Signed number pick: a value with a colon is drawn from; anything else is
    // the attribute's literal integer, an unparsable one leaving value as it was.
    // True when the value is the attribute's.
    bool signed_number(const tinyxml2::XMLElement* sec, const char* name, const std::string& upper_value,
                       int32_t& value);
    // Registration of a public-key stream from its drawn record: direction
    // DECAP for the receiving key modes, post-processing for PKISIGN and
    // RSAENCRYPT; modes 0 and 1 an engine on the sending copy, mode 2 (for
    // post-processed streams) an engine on the receiving copy. The stream keeps
    // the drawn record in every mode.
    void register_pk_stream(const frame& f, std::shared_ptr<qsecass> record);
    // Post-processing of a public-key stream (mode 1): an engine on a copy of
    // the stream's record in the receiving key mode.
    void postprocess_pk(std::shared_ptr<qstream>& stream, protocol_t kind);

    // ---- RSA and DSA drawing cases (genvec_rsadsa.cpp) ----
    void draw_rsa(frame& f);
    void draw_dsa(frame& f);

    // ---- elliptic-curve signature drawing cases (genvec_ecdsa.cpp) ----
    void draw_ecdsaed(frame& f);
    void draw_ecdsafp(frame& f);
    void draw_ecdsaf2m(frame& f);
    // The ECDSA cases share everything but their types, names, error lines
    // and the order of the curve and hash draws.
    template <class EC, class Rec, class Eng>
    void draw_ecdsa(frame& f, const struct ecdsa_case& c);

    // ---- link-layer drawing cases (genvec_link.cpp) ----
    void draw_macsec(frame& f);
    void draw_wimax(frame& f);
    void draw_wifi(frame& f);
    // Window rule of the windowed kinds: a receiving (DECAP) stream draws its
    // anti-replay window of ceil(arlen / 8) random bytes, then the `arwin`
    // attribute replaces them; any other direction has ARLEN 0 and no window.
    // An arlen wider than the widest window is an engine error naming `kind`.
    void window_rule(const frame& f, const char* kind, uint32_t& arlen, qarray<uint8_t>& arwin);

    // ---- drawing cases of the kinds without a packet header (genvec_plain.cpp) ----
    void draw_integrity(frame& f);
    void draw_confident(frame& f);
    void draw_blob(frame& f);
    // ---- media drawing cases (genvec_media.cpp) ----
    void draw_srtp(frame& f);
    // Radio bearers: PDCP (LTE) and RLC PDUs on one record.
    void draw_lte(frame& f);

    // ---- TLS drawing cases (genvec_tls.cpp) ----
    void draw_tls(frame& f);
    void draw_tls13(frame& f);

    // ---- hash-based signature drawing cases (genvec_hashsig.cpp) ----
    void draw_lms(frame& f);
    void draw_xmss(frame& f);

    // ---- input reader helpers (genvec_reader.cpp) ----
    void read_root(const tinyxml2::XMLElement& element);
    void read_general(const tinyxml2::XMLElement& element);
    bool read_stream(const tinyxml2::XMLElement& element);
    bool read_protocol(const tinyxml2::XMLElement& element);
    bool read_security(const tinyxml2::XMLElement& element);
    void read_input(const tinyxml2::XMLElement& element);
    void read_output(const tinyxml2::XMLElement& element);
    void read_expect(const tinyxml2::XMLElement& element);
    void read_data(const tinyxml2::XMLElement& element);
    // Makes up one stream of a drawn kind: new protocol and security elements
    // filled from the kind and direction lists, then engine().
    void make_up_stream(const std::string& kind_list, std::string& dir_list, const std::string& file,
                        bool with_file, const std::string& replay, int not_found_line);
    // Streams one element stands for, drawn from the stream count range; more
    // than max_streams is a numbered error rather than an endless expansion.
    uint32_t stream_count();
    // The last packet of a stream's list; a numbered error when there is none.
    std::shared_ptr<qpacket>& last_packet(const std::string& stream, int line, const char* element);

    // ---- packet generation, payload construction, writer (genvec_gen.cpp) ----
    // gen2: add the declarations of genvec_gen.cpp below this line.
    // Post-processing at the end of a stream (mode 1): the receiving-side engine
    // the testbench passes the device's output through, or no engine.
    void postprocess_stream(std::shared_ptr<qstream>& stream, protocol_t kind, bool postprocess);
    // Counts bytes more as held in memory; memory_error naming `what` when the
    // memory limit is set and the bytes held would go beyond it.
    void hold(uint64_t bytes, const std::string& what);
    // A receiving stream is handed what its sender makes: before it is
    // registered, a scratch sending engine from make_engine(), on a random
    // source of its own (the generator's draws stay as they were), makes one
    // packet of the stream's payload lengths. A set-up error it reports refuses
    // the stream with a line naming the kind, the `security` attributes as
    // written and the engine's error; no receiver would answer with that error.
    // An engine that could not be built on the record at all (ICMP) is no
    // refusal: a receiver over the same record answers every packet alike.
    void refuse_unsendable(const frame& f, const std::function<std::shared_ptr<qprotocol>()>& make_engine);
    // ---- end of genvec_gen.cpp declarations ----

    // Members (initial values as a new generator has them).
    uint32_t mode = 1;                     // 0 write a file, 1 into memory, 2 read back
    uint32_t errcode = 0;                  // last failure, 0x0F05xxxx; never reset
    std::string packets = "2..32";         // packets per stream
    uint32_t totpkts = 0;                  // packets made
    uint64_t seed;                         // seed of the random source
    uint32_t ptrsize = 0;                  // `ptrsize` of `general`
    uint32_t sgtsize = 0;                  // `sgtsize` of `general`
    asciicolor colors[6];                  // DEBUG, INFO, WARN, ERROR, FATAL, PASS
    std::string streamname = "no_stream";  // name of the next stream
    std::string streams = "2..8";          // streams per security element
    std::string datalen = "50..512";       // payload length range
    int32_t arrayresult = 0;               // result of the last array query
    std::shared_ptr<qrand> rand;           // made by init()
    stream_map flows;
    packet_map pktmap;
    std::shared_ptr<tinyxml2::XMLDocument> doc;
    // Per stream name, the packet count and payload length ranges in force when
    // the stream was registered: gen() runs after the whole input was read, when
    // the members above hold only what the last `stream` element gave.
    struct stream_ranges {
        std::string packets, datalen;
        std::string file{};   // the payload file the generator reads for the stream, or ""
        std::string given{};  // the `security` attributes as written, which a refusal names
        // A copy of the record of a stream the testbench runs through a
        // receiving engine, as drawn: the record its receiver starts from.
        std::shared_ptr<qsecass> receiver{};
    };
    std::map<std::string, stream_ranges> ranges;
    // The identifiers received packets find the registered streams by.
    struct found_by {
        protocol_t kind;
        bool receiving;
        std::string key;
        std::string stream;
    };
    std::vector<found_by> finders;
    std::string attribute_now;  // the attribute whose value is being read, for messages
    // The kind whose stream is being drawn, for messages and for the fields
    // its numbers fill.
    protocol_t kind_now = NOPROTO;
    std::map<std::string, std::string> names_taken;  // by takes_names, for the stream being drawn
    struct name_line {
        std::string attribute, name, drawn;
        std::vector<std::string> table;
    };
    std::vector<name_line> names_pending;  // for say_names_pending
    // The security element whose numbers check_numbers named, and their widths
    // (bits; negative: signed).
    const tinyxml2::XMLElement* numbers_of = nullptr;
    std::map<std::string, int> numbers_named;
    // The pair carry_from declared for the stream being read (none: no element).
    struct carried_pair {
        const tinyxml2::XMLElement* e = nullptr;
        std::string low, low_label, high, high_label;
    };
    carried_pair carrying;
    uint64_t memory_limit = 0;  // bytes the packets in memory may take; 0: no limit
    uint64_t held_bytes = 0;    // bytes they take (estimated)
};

template <class L, class H>
void genvec::carry_into(L& low, H& high) {
    uint64_t up = high;
    const uint64_t kept = carry_up(low, up);
    low = static_cast<L>(kept);
    high = static_cast<H>(up);
}

template <class E>
bool genvec::pick(E& value, const std::string& upper_value) {
    return name_lookup(value, picked_name(upper_value));
}

template <class E>
bool genvec::name_lookup(E& value, const std::string& name) {
    if (EnumString<E>::To(value, name)) return true;
    std::vector<std::string> table;
    for (const auto& entry : EnumString<E>::GetMap()) table.push_back(entry.first);
    not_a_name(name, EnumString<E>::From(value), std::move(table));
    return false;
}

}  // namespace Quorvex
