/*
 * Drives a testbench program from its command line to its end. `begin` parses the options, loads
 * and checks the XML configuration, opens the logger and fixes the master seed. After that the
 * caller runs either `generate` or `run_entries`; when `begin` returns false, `status_` holds the
 * exit status (0 after help, 1 after an error). `generate` writes one output file per entry plus a
 * regenerated configuration that names those files. `run_entries` builds each entry's packet data
 * within a memory budget and passes it to an `entry_runner`, then logs a pass/fail banner. Across
 * these steps, `cfg_`, `logger_`, `seed_`, `master_` and `memory_left_` are shared and changed as
 * the run goes on.
 */
#include "qstartup.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "genvec.h"
#include "qoptions.h"
#include "qprotocol.h"
#include "qsafefile.h"

namespace Quorvex {

using InterfaceVx::qlogger;

namespace {

// Prefix for logged and printed messages; `message_head` also returns it for the SOFTWARE program.
const char* const kMain = "In Quorvex(Quorvex)::main(), ";

// The argument of the last occurrence of an option; the first occurrence heads
// the list in command-line order.
const char* last_arg(const option::Option& first) {
    // Follows `next()` until the chain ends, so the last occurrence wins: "--seed 5 --seed 7"
    // yields "7". With a single occurrence, `first` itself is returned.
    const option::Option* o = &first;
    while (o->next() != nullptr) o = o->next();
    return o->arg;
}

// The path a symbolic link chain ends at (the path itself when it is no link).
std::filesystem::path resolved(std::filesystem::path p) {
    std::error_code ec;
    // The limit of 40 hops ends the loop on a cycle of links; the last path reached is then
    // returned.
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink(p, ec); ++hops) {
        std::filesystem::path target = std::filesystem::read_symlink(p, ec);
        // When a link cannot be read, the path reached so far is the result.
        if (ec) break;
        // A relative target is taken from the link's own directory: a link /a/l pointing to ../b
        // becomes /a/../b.
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return p;
}

// True when both paths reach one file: the same device and inode when both
// exist, else the same place once written.
bool same_file(const std::string& a, const std::string& b) {
    // An empty path counts as the current directory, because `parent_path()` of a bare file name
    // is empty.
    const std::string x = a.empty() ? "." : a, y = b.empty() ? "." : b;
    struct stat sa {
    }, sb{};
    const bool ha = ::stat(x.c_str(), &sa) == 0, hb = ::stat(y.c_str(), &sb) == 0;
    // When both exist, device and inode identity also match hard links and differently spelled
    // paths.
    if (ha && hb) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // If one path exists and the other does not, they cannot be one file.
    if (ha != hb) return false;
    std::error_code ea, eb;
    // Neither path exists, so their normalised, link-resolved forms are compared. An error on
    // either side counts as different.
    const auto ca = std::filesystem::weakly_canonical(resolved(x), ea);
    const auto cb = std::filesystem::weakly_canonical(resolved(y), eb);
    return !ea && !eb && ca == cb;
}

// Writes text as the whole file at path; false with the reason in `why`. A
// FIFO there would hold the program until some reader came: refused.
bool write_text(const std::string& path, const char* text, size_t size, std::string& why) {
    std::error_code ec;
    // The error_code form returns false for a missing path, so a new file is still created.
    if (std::filesystem::is_fifo(path, ec)) {
        why = "a FIFO is in its place";
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    // errno is saved right after a short write, because `fclose` may change it. If only `fclose`
    // fails, its own errno is reported.
    const bool written = std::fwrite(text, 1, size, f) == size;
    const int err = written ? 0 : errno;
    if (std::fclose(f) != 0 || !written) {
        why = std::strerror(written ? errno : err);
        return false;
    }
    return true;
}

// "output_<index>_<seed>.quorx", the name of a generated file.
bool generated_name(const std::string& name) {
    // The whole name must match: the index may be negative and the seed is unsigned decimal.
    // "output_3_42.quorx" matches; "output_3_42.quorx.bak" does not.
    static const std::regex form("output_-?[0-9]+_[0-9]+\\.quorx");
    return std::regex_match(name, form);
}

}  // namespace

// Stores which program this is; that choice selects message heads, banner layout and which
// platforms are served.
qstartup::qstartup(program_t program) : program_(program) {}

// The steps run in order and each one needs the last: the configuration needs the parsed paths,
// and the logger needs the configuration. `invoked_as_` is kept for the command lines suggested
// later.
bool qstartup::begin(int argc, const char* const argv[],
                     const std::function<void(std::ostream&)>& extra_usage) {
    if (argc > 0 && argv[0] != nullptr) invoked_as_ = argv[0];
    if (!parse_command_line(argc, argv, extra_usage)) return false;
    if (!load_configuration()) return false;
    if (!make_logger()) return false;
    return true;
}

bool qstartup::parse_command_line(int argc, const char* const argv[],
                                  const std::function<void(std::ostream&)>& extra_usage) {
    cmdline cl(argc, argv);
    if (cl.error()) {
        status_ = 1;
        return false;
    }
    // An option the table does not name, or a word where an option should be,
    // would silently drop every option behind it (a random seed, the default log).
    const std::vector<std::string> unknown = cl.unknown_options(), leftover = cl.leftover();
    if (!unknown.empty() || !leftover.empty()) {
        for (const std::string& name : unknown)
            std::cerr << "In Quorvex(Quorvex), unknown option : " << name << '\n';
        if (!leftover.empty()) {
            std::cerr << "In Quorvex(Quorvex), argument(s) after the options :";
            for (const std::string& word : leftover) std::cerr << ' ' << word;
            std::cerr << '\n';
        }
        std::cerr << "In Quorvex(Quorvex), nothing is run; " << program_name() << " --help lists the options"
                  << std::endl;
        status_ = 1;
        return false;
    }
    // Help ends startup with status 0, so the caller exits successfully without running anything.
    if (cl.wants_usage()) {
        cmdline::print_usage(std::cout);
        if (extra_usage) extra_usage(std::cout);
        std::cout.flush();
        status_ = 0;
        return false;
    }
    // For every option the last occurrence decides.
    if (cl[OPT_CFG]) cfg_path_ = last_arg(cl[OPT_CFG]);
    if (cl[OPT_LOG]) log_path_ = last_arg(cl[OPT_LOG]);
    // Giving --out is what switches the program into generate mode.
    if (cl[OPT_OUT]) {
        generate_ = true;
        out_dir_ = last_arg(cl[OPT_OUT]);
    }
    // Kept until the logger exists: where the seed came from is logged.
    seed_given_ = static_cast<bool>(cl[OPT_SEED]);
    if (seed_given_) {
        const char* text = last_arg(cl[OPT_SEED]);
        std::string line;
        // `seed_usable` refuses only a seed that overflows. Text that is read in part is accepted
        // with a warning line, so the line is printed whenever it is not empty.
        const bool usable = seed_usable(text, line);
        if (!line.empty()) std::cerr << "In Quorvex(Quorvex), " << line << std::endl;
        if (!usable) {
            status_ = 1;
            return false;
        }
        // Parsed with base 0, so "0x10" gives 16 and "010" gives 8.
        command_line_seed_ = parse_seed(text);
    }
    return true;
}

// The order is: read the XML, make sure the log will not overwrite anything, build `cfg_`, reject
// unread elements and NOFLOW entries, then create the output directory in generate mode. Every
// failure sets status 1.
bool qstartup::load_configuration() {
    auto doc = std::make_shared<tinyxml2::XMLDocument>();
    std::string why;
    // A non-empty `why` describes a file-level problem. Otherwise tinyxml2's own parse error is
    // printed.
    if (safefile::load_xml(*doc, cfg_path_, why) != tinyxml2::XML_SUCCESS) {
        std::cerr << "In Quorvex(Quorvex), error loading configuration file : " << cfg_path_ << std::endl;
        if (!why.empty())
            std::cerr << "In Quorvex(Quorvex), " << cfg_path_ << " : " << why << std::endl;
        else
            doc->PrintError();
        // Flushed so that tinyxml2's message on stdout comes out before any later output.
        std::fflush(stdout);
        status_ = 1;
        return false;
    }
    // Before anything is written: the log is opened (emptied) first.
    if (!log_path_is_free(*doc)) {
        status_ = 1;
        return false;
    }
    // Ends the program with status 1 when the root's format is not "testvx".
    // Read into memory: the regenerated configuration is written once generate
    // mode has run, so a refused configuration writes nothing (and leaves an
    // earlier regenerated configuration as it was).
    cfg_ = std::make_shared<qtestcfg>(doc, nullptr);
    // A run without what the reader refused would pass on less, or on other
    // settings, than the configuration asks for.
    if (cfg_->refused() != 0) {
        std::cerr << "In Quorvex(Quorvex), configuration file : " << cfg_path_ << " has " << cfg_->refused()
                  << " element(s) that could not be read (see the parse errors above); nothing is run"
                  << std::endl;
        status_ = 1;
        return false;
    }
    // NOFLOW is the name of no flow: an entry whose flowring bears it and whose
    // inring names no other flow has none connected. GENVEC's reader refuses
    // its responders; no other platform or mode may run or write it either.
    std::shared_ptr<qtestcfg::entry_map> entries;
    cfg_->get(entries);
    // Every NOFLOW entry is reported before the configuration is refused, not only the first.
    bool connected = true;
    for (const auto& item : *entries) {
        if (item.second.flow != "NOFLOW") continue;
        std::cerr << "In Quorvex(Quorvex), configuration file : " << cfg_path_ << " : entry " << item.first
                  << " has no flow connected (flow NOFLOW); nothing is run" << std::endl;
        connected = false;
    }
    if (!connected) {
        status_ = 1;
        return false;
    }
    // There is no logger yet, so a failure to create the directory goes to standard error
    // (`logged` is false).
    return !generate_ || make_output_directory(false);
}

// Collects every path the run will read or write and refuses the log path if `same_file` matches
// it to any of them.
bool qstartup::log_path_is_free(const tinyxml2::XMLDocument& doc) const {
    struct guarded {
        std::string path;
        const char* what;
    };
    std::vector<guarded> files{{cfg_path_, "the configuration file"}};
    // Every input the configuration names, read or refused; the reader visits
    // every top-level element, not only the first.
    std::vector<const tinyxml2::XMLElement*> todo;
    // An explicit stack walks every element at any depth, so an inring nested inside other
    // elements is found too.
    for (const tinyxml2::XMLElement* e = doc.FirstChildElement(); e; e = e->NextSiblingElement())
        todo.push_back(e);
    while (!todo.empty()) {
        const tinyxml2::XMLElement* e = todo.back();
        todo.pop_back();
        if (e == nullptr) continue;
        if (std::strcmp(e->Name(), "inring") == 0 && e->Attribute("input") != nullptr)
            files.push_back({e->Attribute("input"), "an input file of the configuration"});
        for (const tinyxml2::XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
            todo.push_back(c);
    }
    if (generate_) {
        // The regenerated configuration is guarded even before it exists, because `same_file` also
        // compares paths by where they would be written.
        files.push_back({out_dir_ + "/" + regenerated_name, "the configuration generate mode writes"});
        // The generated files: those there now by identity, any of their names by place.
        std::error_code ec;
        // With error_code, a missing output directory simply gives no entries instead of throwing.
        for (const auto& item : std::filesystem::directory_iterator(out_dir_, ec)) {
            if (generated_name(item.path().filename().string()))
                files.push_back({item.path().string(), "a file generate mode writes"});
        }
        // A log in the output directory whose name has the generated form could be overwritten by
        // generation, even if it does not exist yet. Adding the log path itself makes the check
        // below refuse it.
        if (same_file(std::filesystem::path(log_path_).parent_path().string(), out_dir_) &&
            generated_name(std::filesystem::path(log_path_).filename().string())) {
            files.push_back({log_path_, "a file generate mode writes"});
        }
    }
    for (const guarded& f : files) {
        if (!same_file(log_path_, f.path)) continue;
        std::cerr << "In Quorvex(Quorvex), log file : " << log_path_ << " is " << f.what << " (" << f.path
                  << "); give --log another file" << std::endl;
        return false;
    }
    return true;
}

// Creates only the last level of the path, so its parent must already exist. Mode 0775 is reduced
// by the process umask.
bool qstartup::make_output_directory(bool logged) {
    int err = 0;
    if (::mkdir(out_dir_.c_str(), 0775) != 0) {
        err = errno;
        struct stat st {};
        // An existing directory is accepted; an existing file of that name is not.
        if (err == EEXIST) err = (::stat(out_dir_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? 0 : ENOTDIR;
    }
    if (err == 0) return true;
    // `logged` chooses the logger or standard error, because this method also runs before the
    // logger exists.
    if (logged) {
        logger_->print<qlogger::ERROR>("Cannot create output directory for XML generation : ",
                                       std::strerror(err));
    } else {
        std::cerr << "Cannot create output directory for XML generation : " << std::strerror(err)
                  << std::endl;
    }
    status_ = 1;
    return false;
}

bool qstartup::make_logger() {
    try {
        // STDOUT and LOGLVL come from the configuration. An exception from opening the log is
        // reported on standard error with status 1.
        logger_ = std::make_shared<qlogger>(log_path_, cfg_->get_field<bool>(STDOUT),
                                            static_cast<int>(cfg_->get_field<uint32_t>(LOGLVL)));
    } catch (const std::exception& e) {
        std::cerr << kMain << "cannot open log file : " << log_path_ << " (" << e.what() << ")" << std::endl;
        status_ = 1;
        return false;
    }
    static const struct {
        const char* key;
        field_t field;
    } colours[] = {{"DEBUGCLR", DEBUGCLR}, {"INFOCLR", INFOCLR},   {"WARNCLR", WARNCLR},
                   {"ERRCLR", ERRCLR},     {"FATALCLR", FATALCLR}, {"PASSCLR", PASSCLR}};
    // Each of the six colour keys takes its value from the configuration field paired with it.
    for (const auto& c : colours) logger_->set_color(c.key, cfg_->get_field<qlogger::asciicolor>(c.field));

    // The seed is chosen here, not while parsing, because where it came from is logged.
    choose_seed();
    return true;
}

// The first source that applies wins: a command-line seed (even 0), then a non-zero SEED from the
// configuration, then a system seed. Seeds from the command line or the system are written back to
// `cfg_`, so a regenerated configuration carries them; a configuration SEED of 0 means no seed.
void qstartup::choose_seed() {
    if (seed_given_) {
        seed_ = command_line_seed_;
        seed_source_ = COMMAND_LINE;
        logger_->print<qlogger::INFO>(kMain, "using command line seed : ", seed_);
        cfg_->set_field<uint64_t>(SEED, seed_);
    } else if (cfg_->get_field<uint64_t>(SEED) != 0) {
        seed_ = cfg_->get_field<uint64_t>(SEED);
        seed_source_ = CONFIGURATION;
        logger_->print<qlogger::INFO>(kMain, "using seed from configuration file : ", seed_);
    } else {
        seed_ = system_seed(seed_source_);
        if (seed_source_ == CLOCK) {
            logger_->print<qlogger::INFO>(kMain,
                                          "unable to initialize random_device, generating seed from time()");
        }
        logger_->print<qlogger::INFO>(kMain, "creating new seed : ", seed_);
        cfg_->set_field<uint64_t>(SEED, seed_);
    }
    // `master_` gives seeds to entries that have none of their own, so those seeds depend on entry
    // order.
    master_ = std::make_shared<qrand>(seed_);
}

// Combines two 32-bit draws, shifting the first into the high half: 0x1 and 0x2 give 0x100000002.
// If `random_device` throws, both halves come from `time()`, so they are usually equal.
uint64_t qstartup::system_seed(seed_source_t& source) {
    try {
        std::random_device device("default");
        const uint64_t high = static_cast<uint32_t>(device());
        const uint64_t low = static_cast<uint32_t>(device());
        source = RANDOM_DEVICE;
        return (high << 32) | low;
    } catch (const std::exception&) {
        const uint64_t high = static_cast<uint32_t>(std::time(nullptr));
        const uint64_t low = static_cast<uint32_t>(std::time(nullptr));
        source = CLOCK;
        return (high << 32) | low;
    }
}

// Null gives 0. Text after the digits is ignored: "12abc" gives 12, and "abc" gives 0.
uint64_t qstartup::parse_seed(const char* text) {
    if (text == nullptr) return 0;
    return std::strtoull(text, nullptr, 0);
}

// Returns false only when the value overflows 64 bits. Trailing whitespace is allowed. Any other
// leftover text, or no digits at all, fills `line` with a warning that shows the value actually
// used: "12abc" is read as 12.
bool qstartup::seed_usable(const char* text, std::string& line) {
    line.clear();
    const std::string given = text != nullptr ? text : "";
    // errno is cleared first, so ERANGE below can only come from this call.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(given.c_str(), &end, 0);
    // A seed cut to 64 bits would not be the seed the user gave.
    if (errno == ERANGE) {
        line = "the option --seed " + given + " is not a number of 64 bits: it does not fit; nothing is run";
        return false;
    }
    while (end != nullptr && *end != '\0' && std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (end == given.c_str() || (end != nullptr && *end != '\0'))
        line = "the option --seed " + given + " is not a number of 64 bits: it is read as " +
               std::to_string(value);
    return true;
}

// Returns the loaded document, or nullptr after reporting the failure: through the logger for
// SOFTWARE, on standard error otherwise.
std::shared_ptr<tinyxml2::XMLDocument> qstartup::load_input(const qtestcfg::tstcfg& entry,
                                                            const char* purpose) {
    auto doc = std::make_shared<tinyxml2::XMLDocument>();
    std::string why;
    if (safefile::load_xml(*doc, entry.input, why) == tinyxml2::XML_SUCCESS) return doc;
    const std::string reason = why.empty() ? "" : " (" + why + ")";
    if (program_ == SOFTWARE) {
        logger_->print<qlogger::ERROR>(kMain, "error loading input file for ", purpose, " : ", entry.input,
                                       ", index: ", entry.index, reason);
    } else {
        // One write: producers of earlier entries may be writing their own lines.
        std::cerr << "In Quorvex(Quorvex), error loading input file : " + entry.input + reason + "\n"
                  << std::flush;
    }
    // As in `load_configuration`, tinyxml2's error is printed only when `safefile` gave no reason.
    if (why.empty()) doc->PrintError();
    std::fflush(stdout);
    return nullptr;
}

// Takes the seed from the `seed` attribute of the root's `general` child, or draws one from
// `master_` when there is none. The text must be all decimal digits, starting with a digit; this
// turns away a sign or leading space that `stoull` would accept. "12x" stops after 2 of 3
// characters and overflow sets `used` to 0, so both throw.
uint64_t qstartup::entry_seed(const tinyxml2::XMLDocument& doc) {
    const tinyxml2::XMLElement* root = doc.RootElement();
    const tinyxml2::XMLElement* general = root ? root->FirstChildElement("general") : nullptr;
    const char* seed = general ? general->Attribute("seed") : nullptr;
    if (seed == nullptr) return master_->get_u64();
    // Whole decimal text only: a seed read in part would not reproduce the run.
    const std::string text(seed);
    std::size_t used = 0;
    uint64_t value = 0;
    try {
        if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0])))
            value = std::stoull(text, &used, 10);
    } catch (const std::out_of_range&) {
        used = 0;
    }
    if (text.empty() || used != text.size())
        throw std::invalid_argument("the seed \"" + text +
                                    "\" of the input's general element is not a decimal number below 2^64");
    return value;
}

// Returns whether generation failed and logs the code as eight uppercase hex digits: 0x1F becomes
// "0x0000001F".
bool qstartup::report_generator_error(uint32_t errcode, const qtestcfg::tstcfg& entry, const char* purpose) {
    if (errcode == 0) return false;
    std::ostringstream code;
    // Written as a generated file records it (`failed="0x0F051DF1"`).
    code << "0x" << std::hex << std::uppercase << std::setw(8) << std::setfill('0') << errcode;
    logger_->print<qlogger::ERROR>(kMain, "generation failed for ", purpose, " : ", entry.input,
                                   ", index: ", entry.index, ", generator error code ", code.str(),
                                   " (streams or packets are missing; see standard error)");
    return true;
}

namespace {

// A word a shell reads back as it is: quoted unless it holds only characters
// no shell treats specially.
std::string shell_word(const std::string& word) {
    // Words made only of these characters stay unquoted. Any other word is single-quoted, and each
    // ' becomes '\'' (close, escaped quote, reopen): it's becomes 'it'\''s'.
    static const std::regex plain("[A-Za-z0-9_./:=+,%@-]+");
    if (std::regex_match(word, plain)) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::string qstartup::invocation() const {
    // Falls back to ./ plus the program name when argv[0] was missing.
    return invoked_as_.empty() ? std::string("./") + program_name() : shell_word(invoked_as_);
}

// A command line that repeats this generation with the seed that was chosen. The <output_dir>
// placeholders are left for the user to fill in.
std::string qstartup::regenerate_string() const {
    std::ostringstream s;
    s << invocation() << " --seed " << seed_ << " --cfg " << shell_word(cfg_path_)
      << " --log <output_dir>/gen.log --out <output_dir>";
    return s.str();
}

std::string qstartup::run_log_path() const {
    // Beside the files the run replays; never the generation log itself, which
    // the run would empty.
    std::string run_log = out_dir_ + "/run.log";
    // If run.log is the generation log, the run log becomes run.2.log instead.
    if (same_file(run_log, log_path_)) run_log = out_dir_ + "/run.2.log";
    return run_log;
}

// Checks the entries and creates the output directory; an existing directory is accepted, so the
// earlier call does no harm. For each entry it then loads the input, picks a seed and builds a
// generator that writes the file. Each `entry.input` is replaced by the generated name, so the
// regenerated configuration points at the generated files.
int qstartup::generate() {
    // What a run of the regenerated configuration would refuse is refused
    // before any file is written.
    std::shared_ptr<qtestcfg::entry_map> entries;
    cfg_->get(entries);
    if (!entries_usable(*entries)) return 1;
    if (!make_output_directory(true)) return 1;
    if (program_ == SOFTWARE) {
        logger_->print<qlogger::WARN>("In Quorvex(Quorvex)::main() writing output to directory : ", out_dir_);
    } else {
        logger_->print<qlogger::INFO>("Writing output to directory : ", out_dir_);
    }

    bool failed = false;
    std::unique_ptr<genvec> generator;
    for (auto& item : *entries) {
        qtestcfg::tstcfg& entry = item.second;
        auto doc = load_input(entry, "output");
        // The first unreadable input stops generation with status 1. Files written for earlier
        // entries stay.
        if (!doc) return 1;
        std::string name;
        try {
            const uint64_t seed = entry_seed(*doc);
            name =
                out_dir_ + "/output_" + std::to_string(entry.index) + "_" + std::to_string(seed) + ".quorx";
            // The previous generator goes first, so that its file is complete.
            generator.reset();
            generator = std::make_unique<genvec>(doc, name.c_str(), seed, entry.input.c_str());
        } catch (const genvec::input_type_error&) {
            return 1;  // already reported
        } catch (const std::exception& e) {
            logger_->print<qlogger::ERROR>(kMain, "exception caught: ", e.what(), " (input file ",
                                           entry.input, ", index: ", entry.index, ")");
            return 1;
        }
        // A generator error code does not stop the loop; it only makes the final status 1.
        if (report_generator_error(generator->get_errcode(), entry, "output")) failed = true;
        entry.input = name;
    }
    generator.reset();

    // Runs after the last generator is destroyed, and checks that every generated name now exists
    // as a regular file.
    for (const auto& item : *entries) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(item.second.input, ec)) {
            logger_->print<qlogger::ERROR>(kMain, "generated file was not written : ", item.second.input);
            failed = true;
        }
    }

    cfg_->set(entries);
    // Saved before `to_xml`, so only a status that turns false while printing counts as a print
    // failure.
    const bool readable = cfg_->status();
    cfg_->to_xml();
    const std::string regenerated = out_dir_ + "/" + regenerated_name;
    std::string why;
    if (readable && !cfg_->status()) why = "the configuration could not be printed";
    if (why.empty()) write_text(regenerated, cfg_->CStr(), static_cast<size_t>(cfg_->CStrSize() - 1), why);
    if (!why.empty()) {
        logger_->print<qlogger::ERROR>(kMain, "regenerated configuration was not written : ", regenerated,
                                       " (", why, ")");
        failed = true;
    }
    // Suggests the command that runs the regenerated configuration, with a log that is not the
    // generation log.
    logger_->print<qlogger::WARN>("Run generated configuration : ", invocation(), " --cfg ",
                                  shell_word(regenerated), " --log ", shell_word(run_log_path()));
    return failed ? 1 : 0;
}

// Reads MemAvailable (in kB) from /proc/meminfo, or else available pages times page size. It caps
// that with the RLIMIT_AS soft limit and returns half. For example, 8,000,000 kB is 8,192,000,000
// bytes, which gives a budget of 4,096,000,000.
uint64_t qstartup::memory_for_packets() {
    uint64_t available = 0;
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    while (meminfo >> key >> kib) {
        if (key == "MemAvailable:") {
            available = kib * 1024;
            break;
        }
        // Skips the rest of the line (" kB") before the next key is read.
        meminfo.ignore(256, '\n');
    }
    if (available == 0) {
        const long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
        if (pages > 0 && page > 0) available = uint64_t(pages) * uint64_t(page);
    }
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        available = std::min<uint64_t>(available, limit.rlim_cur);
    return available / 2;
}

const char* qstartup::message_head() const { return program_ == SOFTWARE ? kMain : "In quorvexsec(), "; }

// Spends from `memory_left_`. The input file must fit before it is loaded; the generator is
// limited to what is left after the file; what the generator then holds is taken from the budget.
// Returns nullptr after any refusal or load failure. `generator_failed` reports a non-zero
// generator code without refusing the data.
std::shared_ptr<qdata> qstartup::build_entry(const qtestcfg::tstcfg& entry, bool& generator_failed) {
    generator_failed = false;
    const char* const head = message_head();
    auto refuse = [&](const std::string& why) {
        logger_->print<qlogger::ERROR>(head, "index: ", entry.index, ", input file ", entry.input,
                                       ": run mode holds every packet in memory, and ", why,
                                       "; lower the packet counts or payload lengths");
        return nullptr;
    };
    // The document is read whole into memory, and stays there while its packets are made.
    std::error_code ec;
    const uint64_t file_size =
        std::filesystem::is_regular_file(entry.input, ec) ? std::filesystem::file_size(entry.input, ec) : 0;
    // If the file's size cannot be read, this check is skipped and the document counts as 0 bytes.
    if (!ec && file_size > memory_left_) {
        std::ostringstream text;
        // Shifting by 20 turns bytes into whole MiB, rounding down: 3,145,728 bytes is 3 MiB.
        text << "the file's " << (file_size >> 20) << " MiB are more than the " << (memory_left_ >> 20)
             << " MiB left to the run";
        return refuse(text.str());
    }
    auto doc = load_input(entry, "random data");
    if (!doc) return nullptr;
    const uint64_t seed = entry_seed(*doc);
    const uint64_t document = ec ? 0 : file_size;
    std::shared_ptr<qdata> data;
    try {
        // A limit of 0 would mean none: at least one byte stays the limit.
        genvec generator(doc, nullptr, seed, nullptr, std::max<uint64_t>(memory_left_ - document, 1));
        generator.get(data);
        generator_failed = report_generator_error(generator.get_errcode(), entry, "random data");
        // `std::min` keeps `memory_left_` from wrapping below zero.
        memory_left_ -= std::min(memory_left_, generator.get_held());
    } catch (const genvec::input_type_error&) {
        return nullptr;  // already reported
    } catch (const genvec::memory_error& e) {
        return refuse(e.what());
    }
    // For the SEC program, each entry also logs a command line that regenerates it.
    if (program_ == SEC) logger_->print<qlogger::WARN>("Regenerate string : ", regenerate_string());
    logger_->print<qlogger::WARN>("Generated with SEED=", seed, ", STREAMS: ", data->get_flowcnt(),
                                  ", PKTS: ", data->get_pktcnt());
    return data;
}

// Ring checks apply to every platform. For GENVEC, each entry also needs at least one responder,
// and no responder may have more threads than `max_responder_threads`. Every problem is logged
// before the result is returned.
bool qstartup::entries_usable(const qtestcfg::entry_map& entries) {
    const char* const head = message_head();
    const platform_t platform = cfg_->get_field<platform_t>(PLATFORM);
    bool ok = rings_usable(entries);
    for (const auto& item : entries) {
        const qtestcfg::tstcfg& e = item.second;
        if (platform != GENVEC) continue;
        for (const qtestcfg::tstresp& r : e.responders) {
            if (r.threads <= max_responder_threads) continue;
            logger_->print<qlogger::ERROR>(head, "index: ", e.index, ", responder ", r.name, " threads ",
                                           r.threads, " is more than ", max_responder_threads,
                                           " execution units");
            ok = false;
        }
        if (e.responders.empty()) {
            logger_->print<qlogger::ERROR>(head, "index: ", e.index,
                                           ", platform GENVEC needs at least one responder to serve the rings");
            ok = false;
        }
    }
    return ok;
}

// A non-zero address in any ring is refused, and input and output sizes must lie in
// 1..`max_ring_entries`. Every violation is logged.
bool qstartup::rings_usable(const qtestcfg::entry_map& entries) {
    const char* const head = message_head();
    bool ok = true;
    for (const auto& item : entries) {
        const qtestcfg::tstcfg& e = item.second;
        const struct {
            const char* ring;
            uint64_t addr;
        } addrs[] = {{"flow", e.flowaddr}, {"input", e.inaddr}, {"output", e.outaddr}};
        for (const auto& a : addrs) {
            if (a.addr == 0) continue;
            std::ostringstream hex;
            hex << "0x" << std::hex << a.addr;
            logger_->print<qlogger::ERROR>(
                head, "index: ", e.index, ", ", a.ring, " ring address ", hex.str(),
                " is not memory of this program; set addr=\"0\" to let the program "
                "allocate the ring");
            ok = false;
        }
        const struct {
            const char* ring;
            uint32_t size;
        } sizes[] = {{"input", e.insize}, {"output", e.outsize}};
        for (const auto& s : sizes) {
            if (s.size >= 1 && s.size <= max_ring_entries) continue;
            logger_->print<qlogger::ERROR>(head, "index: ", e.index, ", ", s.ring, " ring size ", s.size,
                                           " is outside 1..", max_ring_entries);
            ok = false;
        }
    }
    return ok;
}

// Reserves n + 1 slots, counted in 64 bits so that n = UINT32_MAX cannot wrap: n = 1024 with
// 64-byte slots gives 65,600 bytes. Returns the address as an integer.
uint64_t qstartup::ring_memory(InterfaceVx::qmmu& mmu, uint32_t key, uint32_t n, uint64_t slot_size) {
    return reinterpret_cast<uintptr_t>(
        mmu.alloc(key, "testbench", static_cast<std::size_t>((uint64_t{n} + 1) * slot_size)));
}

// Sets the memory budget and start time, checks the entries when this program serves the platform,
// and asks the device whether it is ready. Then it builds and starts each entry in order, waits
// for all of them and logs the banner. Any refusal or exception aborts everything already started
// and returns 1.
int qstartup::run_entries(entry_runner& device) {
    std::shared_ptr<qtestcfg::entry_map> entries = begin_run();
    // Each program serves its own platforms: quorvexsec SEC alone, quorvex every other.
    const bool sec_platform = cfg_->get_field<platform_t>(PLATFORM) == platform_t::SEC;
    const bool served = sec_platform == (program_ == SEC);
    // A platform this program does not serve is refused at the first entry.
    if ((served && !entries_usable(*entries)) || !device.ready(*entries)) return 1;

    const char* const head = message_head();
    uint64_t generator_failures = 0;
    try {
        for (auto& item : *entries) {
            const qtestcfg::tstcfg& entry = item.second;
            bool generator_failed = false;
            std::shared_ptr<qdata> data;
            try {
                data = build_entry(entry, generator_failed);
            } catch (const std::invalid_argument& e) {
                // quorvexsec reports a seed that is no number as any exception below.
                if (program_ != SOFTWARE) throw;
                logger_->print<qlogger::ERROR>(head, "input file ", entry.input, ", index: ", entry.index,
                                               ": ", e.what());
                device.abort_all();
                return 1;
            }
            if (!data) {
                device.abort_all();  // already reported
                return 1;
            }
            // Generator failures do not stop the run; they are added to the error count in the
            // banner.
            if (generator_failed) ++generator_failures;
            if (!served) {
                logger_->print<qlogger::ERROR>(
                    head, program_ == SOFTWARE ? "please use quorvexsec for SEC based testbench..."
                                               : "please use quorvex for non-SEC based testbench...");
                device.abort_all();  // nothing runs yet: the platform is every entry's
                return 1;            // nothing was run: no banner, no success
            }
            device.start_entry(entry, data);
        }
    } catch (const std::exception& e) {
        logger_->print<qlogger::ERROR>(head, "exception caught: ", e.what());
        device.abort_all();
        return 1;  // stopped before the banner
    }

    // Returns 0 once every entry has started and been joined; pass or fail is shown by the banner.
    const InterfaceVx::bench_totals totals = device.join_all();
    log_banner(totals.errors + generator_failures, entries->size(), totals.flows, totals.packets);
    return 0;
}

// The budget and start times are set for each run. The text time goes into the banner; the
// time_point gives the elapsed time.
std::shared_ptr<qtestcfg::entry_map> qstartup::begin_run() {
    std::shared_ptr<qtestcfg::entry_map> entries;
    cfg_->get(entries);
    memory_left_ = memory_for_packets();
    run_start_ = qprotocol::currentDateTime();
    run_start_point_ = std::chrono::system_clock::now();
    return entries;
}

void qstartup::log_banner(uint64_t errors, uint64_t entries, uint64_t flows, uint64_t packets) {
    run_summary summary;
    summary.seed = seed_;
    summary.errors = errors;
    summary.entries = entries;
    summary.flows = flows;
    summary.packets = packets;
    summary.start = run_start_;
    summary.finish = qprotocol::currentDateTime();
    summary.elapsed = std::chrono::system_clock::now() - run_start_point_;
    const std::string banner = summary_banner(program_, summary);
    // With no errors the banner is logged at PASS level, otherwise at ERROR.
    if (summary.errors == 0) {
        logger_->print<qlogger::PASS>(banner);
    } else {
        logger_->print<qlogger::ERROR>(banner);
    }
}

// `start` must have completed `begin`, because its logger and configuration are read here. The
// platform is read once, and each runner gets its own `qmmu`.
entry_runner::entry_runner(qstartup& start)
    : start(start),
      logger(start.logger()),
      platform(start.config()->get_field<platform_t>(PLATFORM)),
      mmu(std::make_shared<InterfaceVx::qmmu>()) {}

// The body runs on a new thread. An exception from it is logged with the entry index, and `done`
// is set afterwards in either case. The logger's shared_ptr is copied into the thread, so the
// logger outlives this runner for as long as the thread uses it.
std::thread entry_runner::producer_thread(int32_t index, std::function<void()> body,
                                          std::atomic<bool>* done) {
    auto log = logger;
    const char* const head = start.message_head();
    return std::thread([index, body = std::move(body), done, log, head]() {
        try {
            body();
        } catch (const std::exception& ex) {
            log->print<qlogger::ERROR>(head, "producer of index ", index, " stopped: ", ex.what());
        }
        if (done) done->store(true);
    });
}

// Formats as hours:minutes:seconds, and hours do not wrap at 24: 3725 s gives "01:02:05", and
// 90000 s gives "25:00:00".
std::string elapsed_text(std::chrono::system_clock::duration elapsed) {
    long long s = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    if (s < 0) s = 0;  // a clock set back during the run
    std::ostringstream t;
    t << std::setfill('0') << std::setw(2) << s / 3600 << ":" << std::setw(2) << (s / 60) % 60 << ":"
      << std::setw(2) << s % 60;
    return t.str();
}

// Chooses the pass or fail art by the error count. SOFTWARE lists the entry count as RESPONDERS;
// the other layout leaves it out.
std::string summary_banner(qstartup::program_t program, const run_summary& summary) {
    static const char* const passed[] = {
        " PPPPPPP     AA        SSSSS    SSSSS   EEEEEEEE  DDDDDDD   ",
        " PP    PP   AAAA      S     S  S     S  EE        DD    DD  ",
        " PP    PP  A    A     S        S        EE        DD     DD ",
        " PPPPPPP  AAAAAAAA     SSSSS    SSSSS   EEEEEE    DD     DD ",
        " PP      AA      AA         S        S  EE        DD     DD ",
        " PP     AA        AA  S     S  S     S  EE        DD    DD  ",
        " PP    AA          AA  SSSSS    SSSSS   EEEEEEEE  DDDDDDD   ",
    };
    static const char* const failed[] = {
        " FFFFFFFF     AA        II  LL        EEEEEEEE  DDDDDDD   ",
        " FF          AAAA       II  LL        EE        DD    DD  ",
        " FF         A    A      II  LL        EE        DD     DD ",
        " FFFFFFFF  AAAAAAAA     II  LL        EEEEEE    DD     DD ",
        " FF       AA      AA    II  LL        EE        DD     DD ",
        " FF      AA        AA   II  LL        EE        DD    DD  ",
        " FF     AA          AA  II  LLLLLLLL  EEEEEEEE  DDDDDDD   ",
    };
    const std::string stars(64, '*');
    std::ostringstream b;
    b << "\n" << stars << "\n\n";
    const char* const* art = summary.errors == 0 ? passed : failed;
    // Each art table has exactly seven rows.
    for (int i = 0; i < 7; ++i) b << art[i] << "\n";
    b << "\n" << stars << "\n";
    if (program == qstartup::SOFTWARE) {
        b << " SEED       : " << summary.seed << "\n"
          << " ERRORS     : " << summary.errors << "\n"
          << " RESPONDERS : " << summary.entries << "\n"
          << " STREAMS    : " << summary.flows << "\n"
          << " PACKETS    : " << summary.packets << "\n"
          << " START      : " << summary.start << "\n"
          << " FINISH     : " << summary.finish << "\n"
          << " ELASPED    : " << elapsed_text(summary.elapsed) << " hr:min:sec\n";
    } else {
        b << " SEED    : " << summary.seed << "\n"
          << " ERRORS  : " << summary.errors << "\n"
          << " FLOWS   : " << summary.flows << "\n"
          << " PACKETS : " << summary.packets << "\n"
          << " START   : " << summary.start << "\n"
          << " FINISH  : " << summary.finish << "\n"
          << " ELASPED : " << elapsed_text(summary.elapsed) << " hr:min:sec\n";
    }
    b << stars << "\n";
    return b.str();
}

}  // namespace Quorvex
