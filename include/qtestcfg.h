// A testbench configuration (.testvx): the run settings and the test entries,
// each with its rings, input file and responder records.
//
// The configuration reads its document with its own visitor (VisitEnter) while
// it is constructed and writes itself back with to_xml(). It is a printer on the
// output path given to the constructor: while the input is read, the input's
// XML declaration and comments already go to that output, and to_xml() writes
// the configuration after them.
//
//   auto doc = std::make_shared<tinyxml2::XMLDocument>();
//   doc->LoadFile("tb.testvx");
//   Quorvex::qtestcfg cfg(doc, "out/tb_config.testvx");   // doc is empty now
//   std::shared_ptr<std::map<int, Quorvex::qtestcfg::tstcfg>> entries;
//   cfg.get(entries);
//   (*entries)[1].input = "out/output_1_42.quorx";
//   cfg.set(entries);
//   cfg.set_field<uint64_t>(Quorvex::SEED, 42);
//   cfg.to_xml();
//
// Reader errors are numbered ("on line 401 ..."); each is printed with the
// prefix "In qtestcfg::VisitEnter(), parse error : " and skips the element with
// its children; reading goes on with the next element.
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qlogger.h"
#include "qtypes.h"
#include "qxml.h"

namespace Quorvex {

class qtestcfg : public XMLPrinter, public std::exception {
public:
    using asciicolor = InterfaceVx::qlogger::asciicolor;

    // One responder of a test entry: its execution units and their latencies
    // (a range "a..b" or a colon list, drawn at each delay).
    struct tstresp {
        uint32_t threads = 1;
        std::string name = "NORESPONDER";
        std::string units = "us";  // "us", "ms" or "s"
        std::string writelatency = "50..200";
        std::string readlatency = "200..500";
        std::string computelatency = "1000..2500";
    };

    // One test entry. Sizes count ring slots; an address of 0 asks the program
    // to allocate the ring memory.
    struct tstcfg {
        std::string cfgname = "NOCONFIG";  // kept and copied, not read or written
        std::string flow = "NOFLOW";       // "NOFLOW": no flow connected
        std::string inring = "NOIRING";
        std::string outring = "NOORING";
        int32_t index = 0;
        uint32_t flowsize = 50;  // the programs size the flow ring by the flows generated
        uint32_t insize = 50;
        uint32_t outsize = 50;
        uint64_t flowaddr = 0;
        uint64_t inaddr = 0;
        uint64_t outaddr = 0;
        std::string input = "NOINPUT";
        std::vector<tstresp> responders;
    };

    using entry_map = std::map<int, tstcfg>;

    // Takes the caller's document over (doc is empty afterwards) and reads it.
    // A root whose format is not exactly "testvx" ends the program with status 1.
    // out: where to_xml() writes (opened now, emptied if it exists), or null
    // to write into memory (CStr()).
    qtestcfg(std::shared_ptr<tinyxml2::XMLDocument>& doc, const char* out);
    // Parses text; a parse error ends the program with status 1, a wrong format
    // is reported and leaves the defaults with no entries.
    qtestcfg(const char* text, const char* out);
    // As the text form, with the document loaded from path. The file is read
    // before out is opened, so out may name the same file.
    qtestcfg(std::string& path, const char* out);
    ~qtestcfg() override;

    qtestcfg(const qtestcfg&) = delete;
    qtestcfg& operator=(const qtestcfg&) = delete;

    using tinyxml2::XMLPrinter::Visit;
    using tinyxml2::XMLPrinter::VisitEnter;
    using tinyxml2::XMLPrinter::VisitExit;
    // Reader of the .testvx vocabulary; false skips the element's children.
    bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
    bool VisitExit(const tinyxml2::XMLElement& element) override;
    // Text inside the configuration carries nothing; echoing it in front of the
    // root would make the written file unreadable, so it is skipped.
    bool Visit(const tinyxml2::XMLText& text) override;

    // Settings by field: uint64_t SEED; uint32_t LOGLVL, PTRSIZE, SGTSIZE; bool
    // STDOUT; endian_t ENDIAN; platform_t PLATFORM; asciicolor DEBUGCLR ...
    // PASSCLR. Another field is reported on standard error and changes nothing;
    // a getter then gives 0 (the colour getter the INFO colour).
    // Defined for exactly these types.
    template <typename T>
    T get_field(field_t field) const;
    template <typename T>
    void set_field(field_t field, T value);

    // entries becomes a new map holding copies of the test entries.
    void get(std::shared_ptr<entry_map>& entries) const;
    // The test entries become copies of *entries (a null pointer clears them).
    void set(std::shared_ptr<entry_map>& entries);

    // Writes the configuration to the output path (closing the file) or into
    // memory. Failures are reported on standard error and clear status().
    void to_xml();

    // Result of parsing the text or loading the file (XML_SUCCESS otherwise).
    tinyxml2::XMLError parse_result() const { return parse_result_; }
    // False after a reader or writer error, or a value that did not convert.
    bool status() const { return read_status_; }
    // The elements the reader refused (root, general, rings, responders, unknown
    // elements): what they and their children configured is missing, so the
    // programs run nothing from such a configuration.
    uint32_t refused() const { return refused_; }

private:
    struct source {
        std::shared_ptr<tinyxml2::XMLDocument> doc;
        tinyxml2::XMLError result;
    };
    static source parse_text(const char* text);
    static source load_file(const std::string& path);
    qtestcfg(source src, const char* out);

    void read_root(const tinyxml2::XMLAttribute* first);
    void read_general(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first);
    void read_flowring(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first);
    struct ring_rules;
    static const ring_rules inring_rules;
    static const ring_rules outring_rules;
    struct ring_values {
        std::string name, flow, input;
        uint32_t index = 0;
        uint32_t size = 0;
        uint64_t addr = 0;
    };
    tstcfg& read_ring(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first,
                      const ring_rules& rules, ring_values& ring);
    void read_inring(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first);
    void read_outring(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first);
    void read_responder(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first);
    // Conversions that record their success in the read status (see
    // qtestcfg_values.h): a number that does not fit its width is refused; one
    // read in part, an empty one or a word outside the bool's list keeps its
    // reading (`value` when nothing is read) with a line naming the attribute.
    uint64_t to_number(const char* element, const tinyxml2::XMLAttribute* attribute, unsigned bits,
                       uint64_t value);
    uint32_t to_u32(const char* element, const tinyxml2::XMLAttribute* attribute, uint32_t value);
    uint64_t to_u64(const char* element, const tinyxml2::XMLAttribute* attribute, uint64_t value);
    bool to_bool(const char* element, const tinyxml2::XMLAttribute* attribute, bool value);
    static void report_kept(const char* element, const tinyxml2::XMLAttribute* attribute, const char* what,
                            const std::string& used);
    // The member behind a field of type T, or null.
    template <typename T>
    T* slot(field_t field);
    // The flow of entry `index`; "NOFLOW" when there is no such entry.
    std::string flow_of(int index) const;
    void write_entry(int key, const tstcfg& entry);

    std::string out_path_;  // empty: memory output
    tinyxml2::XMLError parse_result_ = tinyxml2::XML_SUCCESS;
    std::shared_ptr<tinyxml2::XMLDocument> document_;
    uint64_t seed_ = 0;  // 0: none
    platform_t platform_ = GENVEC;
    endian_t endian_ = BIG;
    uint32_t ptrsize_ = 8;
    uint32_t sgtsize_ = 16;
    uint32_t loglvl_ = 4;
    int current_flowring_ = 0;  // entry of the last flowring read
    bool stdout_ = true;
    bool read_status_ = true;
    uint32_t refused_ = 0;
    std::set<int> inrings_read_, outrings_read_;  // entries whose ring of that side was read
    asciicolor debugclr_ = InterfaceVx::qlogger::MAGENTA;
    asciicolor infoclr_ = InterfaceVx::qlogger::BLACK;
    asciicolor warnclr_ = InterfaceVx::qlogger::YELLOW;
    asciicolor errclr_ = InterfaceVx::qlogger::RED;
    asciicolor fatalclr_ = InterfaceVx::qlogger::RED;
    asciicolor passclr_ = InterfaceVx::qlogger::GREEN;
    entry_map entries_;
};

}  // namespace Quorvex
