// Fuzz target of the programs' start-up up to the master seed (qstartup::begin:
// the configuration loaded and read, the log path checked against the files
// the run reads or writes, the output directory, the logger) and of each
// entry's seed text. The input is two choice bytes, then the configuration
// text and up to three input files, separated by NUL bytes; "@" in any of them
// stands for the scratch folder the files are written to (a folder of its own
// under the system's temporary directory, emptied before each input):
//
//   byte 0: bit 0 generate mode (--out <scratch>/out), bit 1 a --seed;
//   byte 1: where --log points (low three bits; the other bits choose an input):
//     0 a new file, 1 the configuration, 2 an input file, 3 a link to an
//     input file (dangling when no input wrote it), 4 an input file spelled
//     another way, 5 the configuration
//     generate mode writes, 6 a generated file's name, 7 the configuration
//     spelled through the output folder.
//
// What it checks: begin() goes on exactly when the configuration loads, the
// reader refuses none of its elements, every entry has a flow connected (none
// is left NOFLOW) and the log reaches none of the files
// the run reads or writes (the configuration, every input it names, and in
// generate mode the regenerated configuration and generated files); a refusal
// ends with status 1 and a line that says why; the configuration and the
// inputs it names are never written; an entry's seed is its input's `general`
// seed when that is wholly a decimal number below 2^64, is refused otherwise,
// and is drawn when there is none.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "qstartup.h"
#include "qtestcfg.h"
#include "qvfuzz.h"

using namespace Quorvex;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t max_inputs = 3;

// The scratch folder, made on first use; a plain array, so that it outlives
// the static objects for the removal at exit.
char scratch[4096];

const std::string& folder() {
    static const std::string made = [] {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path(ec) / "fuzz_qstartup_config-XXXXXX").string();
        if (ec || pattern.size() >= sizeof scratch) pattern = "/tmp/fuzz_qstartup_config-XXXXXX";
        std::strcpy(scratch, pattern.c_str());
        if (mkdtemp(scratch) == nullptr) qvfuzz::fail("cannot make the scratch folder");
        std::atexit([] {
            std::error_code e;
            fs::remove_all(scratch, e);
        });
        return std::string(scratch);
    }();
    return made;
}

void empty_folder() {
    std::error_code ec;
    for (fs::directory_iterator it(folder(), ec), end; !ec && it != end; it.increment(ec))
        fs::remove_all(it->path(), ec);
}

std::string with_folder(std::string text) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + folder().size()))
        text.replace(at, 1, folder());
    return text;
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!f) qvfuzz::fail("cannot write a scratch file");
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The place a path names: its existing folders' links resolved, and a link
// at its end followed to what it names, whether that exists or not (a
// dangling link reaches the file it would create). Empty when it cannot be
// told.
fs::path place(const std::string& path) {
    fs::path at = path.empty() ? "." : path;
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        const fs::path here = fs::weakly_canonical(at, ec);
        if (ec) return {};
        if (!fs::is_symlink(here, ec)) return here;
        const fs::path named = fs::read_symlink(here, ec);
        if (ec) return {};
        at = named.is_absolute() ? named : here.parent_path() / named;
    }
    return {};
}

// Whether two paths reach one file: the same file when both exist, the same
// place when neither does.
bool reaches(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    const bool ea = ::stat(a.c_str(), &sa) == 0, eb = ::stat(b.c_str(), &sb) == 0;
    if (ea || eb) return ea && eb && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    const fs::path pa = place(a), pb = place(b);
    return !pa.empty() && pa == pb;
}

// The `input` of every `inring` element, at any depth.
void inputs_named(const tinyxml2::XMLElement* e, std::vector<std::string>& out) {
    for (; e != nullptr; e = e->NextSiblingElement()) {
        if (std::strcmp(e->Name(), "inring") == 0 && e->Attribute("input") != nullptr)
            out.emplace_back(e->Attribute("input"));
        inputs_named(e->FirstChildElement(), out);
    }
}

bool generated_name(const std::string& name) {
    // output_<index>_<seed>.quorx
    if (name.rfind("output_", 0) != 0 || name.size() < 15 || name.compare(name.size() - 6, 6, ".quorx") != 0)
        return false;
    std::string middle = name.substr(7, name.size() - 13);
    if (!middle.empty() && middle[0] == '-') middle.erase(0, 1);
    const std::size_t bar = middle.find('_');
    if (bar == std::string::npos || bar == 0 || bar + 1 == middle.size()) return false;
    for (std::size_t i = 0; i < middle.size(); ++i)
        if (i != bar && !std::isdigit(static_cast<unsigned char>(middle[i]))) return false;
    return true;
}

// The seed an entry's input gives: true and the value for a `general` seed
// that is wholly a decimal number below 2^64; false with `refused` for any
// other seed text; false without it when there is none (a draw).
bool seed_of(const tinyxml2::XMLDocument& doc, uint64_t& value, bool& refused) {
    refused = false;
    const tinyxml2::XMLElement* root = doc.RootElement();
    const tinyxml2::XMLElement* general = root ? root->FirstChildElement("general") : nullptr;
    const char* text = general ? general->Attribute("seed") : nullptr;
    if (text == nullptr) return false;
    const std::string s(text);
    refused = true;
    if (s.empty() || s.size() > 20) return false;
    unsigned __int128 v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > ~uint64_t{0}) return false;
    value = static_cast<uint64_t>(v);
    refused = false;
    return true;
}

}  // namespace

// Every seed is a file of seeds/fuzz_qstartup_config/.
std::vector<qvfuzz::input> qvfuzz::seeds() { return {}; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    qvfuzz::reader in(data, size);
    const uint8_t mode = in.byte(), log_choice = in.byte();
    const bool generate = (mode & 1) != 0, seeded = (mode & 2) != 0;
    std::vector<std::string> texts(1);
    for (uint8_t c : in.rest()) {
        if (c != 0) {
            texts.back().push_back(static_cast<char>(c));
        } else if (texts.size() < 1 + max_inputs) {
            texts.emplace_back();
        } else {
            break;
        }
    }
    for (std::string& t : texts) t = with_folder(t);

    // The configuration as the programs would take it: text that parses gets
    // the testvx format (any other ends the program by design).
    auto doc = std::make_shared<tinyxml2::XMLDocument>();
    std::string cfg_text = texts[0];
    const bool parsed = doc->Parse(cfg_text.c_str()) == tinyxml2::XML_SUCCESS;
    if (parsed) {
        tinyxml2::XMLElement* root = doc->FirstChildElement();
        if (root == nullptr) return 0;
        const char* format = root->Attribute("format");
        if (format == nullptr || std::strcmp(format, "testvx") != 0) {
            root->SetAttribute("format", "testvx");
            tinyxml2::XMLPrinter printer;
            doc->Print(&printer);
            cfg_text = printer.CStr();
            // Text beside the root does not always print as it parsed.
            tinyxml2::XMLDocument again;
            if (again.Parse(cfg_text.c_str()) != tinyxml2::XML_SUCCESS) return 0;
        }
    }

    empty_folder();
    const std::string dir = folder(), cfg = dir + "/cfg.testvx", out = dir + "/out";
    write_file(cfg, cfg_text);
    std::vector<std::string> inputs;
    for (std::size_t k = 1; k < texts.size(); ++k) {
        inputs.push_back(dir + "/in" + std::to_string(k - 1) + ".zqx");
        write_file(inputs.back(), texts[k]);
    }
    fs::create_directory(out);
    write_file(out + "/output_1_5.quorx", "<quorvex/>");  // an earlier generation's file

    const std::string input_k = dir + "/in" + std::to_string((log_choice >> 3) % max_inputs) + ".zqx";
    std::string log;
    switch (log_choice & 7) {
        case 0: log = dir + "/run.log"; break;
        case 1: log = cfg; break;
        case 2: log = input_k; break;
        case 3:
        {
            log = dir + "/link.log";
            std::error_code ec;
            fs::create_symlink(input_k, log, ec);
            break;
        }
        case 4: log = dir + "/out/.././/" + fs::path(input_k).filename().string(); break;
        case 5: log = out + "/" + qstartup::regenerated_name; break;
        case 6: log = out + "/output_1_5.quorx"; break;
        default: log = out + "/../cfg.testvx"; break;
    }

    // What the run reads, and what generate mode would write.
    std::vector<std::string> named;
    if (parsed) inputs_named(doc->RootElement(), named);
    std::vector<std::string> guarded{cfg};
    guarded.insert(guarded.end(), named.begin(), named.end());
    if (generate) {
        guarded.push_back(out + "/" + qstartup::regenerated_name);
        guarded.push_back(out + "/output_1_5.quorx");
        if (reaches(fs::path(log).parent_path().string(), out) &&
            generated_name(fs::path(log).filename().string()))
            guarded.push_back(log);
    }
    bool log_taken = false;
    for (const std::string& g : guarded) log_taken = log_taken || reaches(log, g);
    std::vector<std::pair<std::string, std::string>> kept;  // files that must stay as they are
    for (const std::string& g : guarded) {
        std::error_code ec;
        if (fs::is_regular_file(g, ec)) kept.emplace_back(g, read_file(g));
    }

    uint32_t refused = 0;
    bool unconnected = false;  // an entry whose flow is NOFLOW
    if (parsed) {
        qvfuzz::captured_streams quiet;
        qtestcfg read(doc, nullptr);
        refused = read.refused();
        std::shared_ptr<qtestcfg::entry_map> entries;
        read.get(entries);
        for (const auto& item : *entries) unconnected = unconnected || item.second.flow == "NOFLOW";
    }

    std::vector<const char*> argv{"quorvex", "--cfg", cfg.c_str(), "--log", log.c_str()};
    if (generate) argv.insert(argv.end(), {"--out", out.c_str()});
    if (seeded) argv.insert(argv.end(), {"--seed", "7"});
    argv.push_back(nullptr);

    qstartup start(qstartup::SOFTWARE);
    bool began = false;
    std::string errors;
    {
        qvfuzz::captured_streams quiet;
        began = start.begin(static_cast<int>(argv.size()) - 1, argv.data());
        errors = quiet.errors();
    }
    const bool expect = parsed && !log_taken && refused == 0 && !unconnected;
    // What start-up said goes with a failed check (the C++ streams were captured).
    auto require = [&errors](bool ok, const char* what) {
        if (!ok) qvfuzz::fail(what, errors);
    };
    require(began == expect, began ? "start-up went on with a configuration it must refuse"
                                           : "start-up refused a configuration it must take");
    for (const auto& [path, text] : kept)
        require(read_file(path) == text, "start-up wrote into a file the run reads or writes");
    if (!began) {
        require(start.exit_status() == 1, "a refused start-up does not end with status 1");
        const char* why = !parsed       ? "error loading configuration file"
                          : log_taken   ? "give --log another file"
                          : refused > 0 ? "element(s) that could not be read"
                                        : "has no flow connected";
        require(errors.find(why) != std::string::npos, "a refused start-up does not say why");
        return 0;
    }
    require(start.seed_source() != qstartup::COMMAND_LINE || (seeded && start.seed() == 7),
                    "the command line's seed is not the master seed");

    // Each entry's seed, for the inputs in the scratch folder.
    std::shared_ptr<qtestcfg::entry_map> entries;
    start.config()->get(entries);
    qvfuzz::captured_streams quiet;
    for (const auto& [index, entry] : *entries) {
        if (entry.input.rfind(dir + "/", 0) != 0) continue;  // the target reads its own files only
        auto input = start.load_input(entry, "random data");
        if (!input) continue;
        uint64_t want = 0;
        bool refuse = false;
        const bool given = seed_of(*input, want, refuse);
        try {
            const uint64_t got = start.entry_seed(*input);
            qvfuzz::require(!refuse, "an entry seed that is not wholly a decimal number was taken");
            qvfuzz::require(!given || got == want, "an entry seed other than its input's");
        } catch (const std::invalid_argument&) {
            qvfuzz::require(refuse, "an entry seed refused that is a decimal number below 2^64");
        }
    }
    return 0;
}
