// Fuzz target of the programs' command line: the input is the words after the
// program name, separated by NUL bytes. The parser's result is compared with a
// model of the option table written here on its own: five options (help takes
// no argument; cfg, log, seed and out need one), everything else stored under
// index 0, no GNU mode, no abbreviations, the first word that is not an option
// ending option parsing. Also: parsing writes nothing, whatever it finds; the
// counting pass counts what the storing pass stores; every occurrence names
// the text it was read from, as typed.
#include <cstring>
#include <string>
#include <vector>

#include "qoptions.h"
#include "qvfuzz.h"

using namespace Quorvex;

namespace {

struct found {
    unsigned index;
    bool is_long;
    std::string name;  // as typed: "--name" up to "=", or "-" and the character
    bool has_arg;
    std::string arg;
};

struct model {
    bool error = false;
    std::vector<found> occurrences;  // in command-line order
    std::vector<std::string> rest;   // the words left after the options
};

// The table: the short character and long name of each option, and whether it
// needs an argument.
struct row {
    unsigned index;
    char shortname;
    const char* longname;
    bool needs_arg;
};
const row rows[] = {{OPT_HELP, 'h', "help", false},
                    {OPT_CFG, 'c', "cfg", true},
                    {OPT_LOG, 'l', "log", true},
                    {OPT_SEED, 's', "seed", true},
                    {OPT_OUT, 'o', "out", true}};

const row* by_long(const std::string& name) {
    for (const row& r : rows)
        if (name == r.longname) return &r;
    return nullptr;
}
const row* by_short(char c) {
    for (const row& r : rows)
        if (c == r.shortname) return &r;
    return nullptr;
}

model expected(const std::vector<std::string>& words) {
    model m;
    std::size_t i = 0;
    for (; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w.size() < 2 || w[0] != '-') break;  // "", "-" and words: options end here
        if (w == "--") {
            ++i;
            break;
        }
        bool took_next = false;
        // One occurrence of row r (null: none matches); `attached` is the text
        // joined to it ("=..." of a long option, the rest of a short group),
        // null when there is none. False when its argument is missing.
        auto take = [&](const row* r, bool is_long, std::string name, const std::string* attached) {
            found f{r ? r->index : 0u, is_long, std::move(name), false, ""};
            if (r && r->needs_arg) {
                f.has_arg = attached != nullptr || i + 1 < words.size();
                if (!f.has_arg) return false;
                f.arg = attached ? *attached : words[i + 1];
                took_next = attached == nullptr;
            }
            m.occurrences.push_back(f);
            return true;
        };
        bool ok = true;
        if (w[1] == '-') {
            const std::size_t eq = w.find('=');
            const std::string name = w.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            const std::string after = eq == std::string::npos ? "" : w.substr(eq + 1);
            ok = take(by_long(name), true, w.substr(0, eq), eq == std::string::npos ? nullptr : &after);
        } else {
            for (std::size_t k = 1; ok && k < w.size(); ++k) {
                const row* r = by_short(w[k]);
                const std::string rest = w.substr(k + 1);
                ok = take(r, false, std::string("-") + w[k], k + 1 < w.size() ? &rest : nullptr);
                if (r && r->needs_arg) break;  // the rest of the group was the argument
            }
        }
        if (!ok) {
            m.error = true;
            return m;
        }
        if (took_next) ++i;
    }
    m.rest.assign(words.begin() + static_cast<std::ptrdiff_t>(std::min(i, words.size())), words.end());
    return m;
}

// The words of the input: NUL-separated, at most 24 (a command line, not a file).
std::vector<std::string> words_of(const uint8_t* data, std::size_t size) {
    std::vector<std::string> words;
    std::string current;
    for (std::size_t i = 0; i < size && words.size() < 24; ++i) {
        if (data[i] == 0) {
            words.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (words.size() < 24 && (!current.empty() || (size > 0 && data[size - 1] != 0))) words.push_back(current);
    return words;
}

// The text an occurrence names, as typed.
std::string spelled(const option::Option& o) {
    return (o.is_long ? "" : "-") + std::string(o.name, static_cast<std::size_t>(o.namelen));
}

// The occurrence's name lies in one of the words: a long one at the start of its word.
bool points_into(const option::Option& o, const std::vector<const char*>& argv) {
    for (const char* w : argv) {
        if (w == nullptr) continue;
        const std::size_t n = std::strlen(w);
        if (o.is_long ? o.name == w : (o.name > w && o.name < w + n)) return true;
    }
    return false;
}

}  // namespace

std::vector<qvfuzz::input> qvfuzz::seeds() { return {}; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::vector<std::string> words = words_of(data, size);
    std::vector<const char*> argv{"quorvex"};
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    const model m = expected(words);

    qvfuzz::captured_streams quiet;
    cmdline cl(static_cast<int>(argv.size()) - 1, argv.data());
    // The two passes by hand: the counting pass sizes the buffer for exactly
    // what the storing pass stores.
    option::Stats stats(false, program_usage, static_cast<int>(words.size()), argv.data() + 1);
    qvfuzz::require(quiet.output().empty() && quiet.errors().empty(), "parsing the command line wrote something");

    qvfuzz::require(cl.error() == m.error, "parse failure differs from the model");
    qvfuzz::require(stats.options_max == 7, "options count is not the table's greatest index + 2");
    if (m.error) return 0;
    qvfuzz::require(stats.buffer_max == m.occurrences.size() + 1, "counting pass counts another number");
    qvfuzz::require(cl.result().optionsCount() == static_cast<int>(m.occurrences.size()),
                    "stored another number of options than the model finds");

    std::vector<std::string> unknown;
    for (const found& f : m.occurrences)
        if (f.index == OPT_UNKNOWN) unknown.push_back(f.name);
    if (cl.unknown_options() != unknown) {
        std::string said;
        for (const std::string& n : cl.unknown_options()) said += "[" + n + "] ";
        qvfuzz::fail("unknown options not named as typed", said + "\n");
    }
    qvfuzz::require(cl.leftover() == m.rest, "words left after the options differ from the model");
    qvfuzz::require(cl.wants_usage() == (words.empty() || static_cast<bool>(cl[OPT_HELP])),
                    "usage request differs");

    for (unsigned index = OPT_UNKNOWN; index <= OPT_OUT; ++index) {
        std::vector<const found*> want;
        for (const found& f : m.occurrences)
            if (f.index == index) want.push_back(&f);
        const option::Option* o = &cl[static_cast<optionIndex>(index)];
        qvfuzz::require(static_cast<bool>(*o) == !want.empty(), "option present or absent against the model");
        qvfuzz::require(!*o || o->count() == static_cast<int>(want.size()), "occurrence count differs");
        for (const found* f : want) {
            qvfuzz::require(o != nullptr && *o, "occurrence list shorter than the model's");
            qvfuzz::require(o->index() == static_cast<int>(index), "occurrence in another slot");
            qvfuzz::require(o->is_long == f->is_long && spelled(*o) == f->name, "occurrence named otherwise");
            qvfuzz::require(points_into(*o, argv), "occurrence name outside its word");
            qvfuzz::require((o->arg != nullptr) == f->has_arg && (!o->arg || f->arg == o->arg),
                            "argument differs from the model");
            o = o->next();
        }
        qvfuzz::require(o == nullptr || !*o, "occurrence list longer than the model's");
    }
    return 0;
}
