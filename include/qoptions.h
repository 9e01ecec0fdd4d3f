// Command-line options: a table-driven parser in two passes (Stats counts, so
// the caller can size its arrays; Parser stores), the usage printer that lays
// the table's help texts out in columns, and the testbench programs' table.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace Quorvex {
namespace option {

class Option;

// What a check function decides about an occurrence's candidate argument.
enum CheckStatus : int {
    ARG_NONE = 0,     // the option takes no argument
    ARG_OK = 1,       // the argument is taken
    ARG_TAKEN = 2,    // as ARG_OK
    ARG_IGNORE = 3,   // the argument is not taken
    ARG_ILLEGAL = 4,  // fatal: parsing stops and fails
};

using CheckArg = int (*)(const Option& option, bool print_errors);

// One row of a usage table. A row whose short names are null ends the table;
// a row whose help text is null ends a usage table (for the printer).
struct Descriptor {
    unsigned index;        // options-array slot a match fills
    int type;              // stored with the match
    const char* shortopt;  // option characters after a single "-"
    const char* longopt;   // name after "--"
    CheckArg check_arg;
    const char* help;  // "\t" next column, "\v" new line in the column, "\n" new row
};

// One occurrence of an option; an Option without a row stands for an option
// that was not given. Occurrences of one index form a list in command-line
// order, reached from the options-array entry of that index.
class Option {
public:
    Option() = default;
    Option(const Descriptor* desc, const char* name, const char* arg, bool is_long);

    explicit operator bool() const { return desc != nullptr; }
    int type() const { return desc ? desc->type : 0; }
    int index() const { return desc ? static_cast<int>(desc->index) : -1; }
    int count() const;  // occurrences in the list, 0 for an absent option
    bool isFirst() const { return prev_ == nullptr; }
    bool isLast() const { return next_ == nullptr; }
    Option* first();
    Option* last();
    Option* prev() { return prev_; }
    Option* next() { return next_; }
    const Option* next() const { return next_; }
    void append(Option* other);  // links `other` behind the last of this list

    const Descriptor* desc = nullptr;
    const char* name = nullptr;  // "--name..." for a long option, the character for a short one
    const char* arg = nullptr;   // null when the occurrence has none
    int namelen = 0;             // 1 for a short option; up to "=" or the end for a long one
    // As the parse saw it: a short option's character may itself be "-" (as
    // in "-!--"), so the name alone does not tell the two forms apart.
    bool is_long = false;

private:
    Option* prev_ = nullptr;
    Option* next_ = nullptr;
};

struct Arg {
    static int None(const Option&, bool) { return ARG_NONE; }
    static int Required(const Option& option, bool) { return option.arg ? ARG_OK : ARG_ILLEGAL; }
};

class Parser {
public:
    struct Action {
        virtual ~Action() = default;
        virtual bool perform(Option& option) = 0;  // false stops parsing with failure
        virtual bool finished(int numargs, const char** args);
    };

    Parser() = default;
    // `options` holds Stats::options_max entries, `buffer` Stats::buffer_max;
    // bufmax < 0: no limit on stored occurrences. `args` may be permuted in GNU
    // mode (non-options moved behind the options).
    Parser(bool gnu, const Descriptor usage[], int argc, const char** argv, Option options[], Option buffer[],
           int min_abbr_len = 0, bool single_minus_longopt = false, int bufmax = -1);

    void parse(bool gnu, const Descriptor usage[], int argc, const char** argv, Option options[],
               Option buffer[], int min_abbr_len = 0, bool single_minus_longopt = false, int bufmax = -1);

    int optionsCount() const { return op_count; }
    int nonOptionsCount() const { return nonop_count; }
    const char** nonOptions() const { return nonop_args; }
    const char* nonOption(int i) const { return nonop_args[i]; }
    bool error() const { return err; }

    // One pass over the arguments; numargs < 0 reads up to a null element.
    static bool workhorse(bool gnu, const Descriptor usage[], int numargs, const char** args, Action& action,
                          bool single_minus_longopt, bool print_errors, int min_abbr_len);

private:
    friend class StoreOptionAction;
    int op_count = 0;
    int nonop_count = 0;
    const char** nonop_args = nullptr;
    bool err = false;
};

// First pass: how large the options array and the buffer must be.
struct Stats {
    unsigned buffer_max = 1;
    unsigned options_max = 1;

    Stats() = default;
    Stats(bool gnu, const Descriptor usage[], int argc, const char** argv, int min_abbr_len = 0,
          bool single_minus_longopt = false);
    void add(bool gnu, const Descriptor usage[], int argc, const char** argv, int min_abbr_len = 0,
             bool single_minus_longopt = false);
};

struct PrintUsageImplementation {
    struct IStringWriter {
        virtual ~IStringWriter() = default;
        virtual void operator()(const char* str, int size) = 0;
    };

    struct OStreamWriter : IStringWriter {
        explicit OStreamWriter(std::ostream& out) : out(out) {}
        void operator()(const char* str, int size) override { out.write(str, size); }
        std::ostream& out;
    };

    static void printUsage(IStringWriter& write, const Descriptor usage[], int width = 80,
                           int last_column_min_percent = 50, int last_column_own_line_max_percent = 75);
};

inline void printUsage(std::ostream& out, const Descriptor usage[], int width = 80,
                       int last_column_min_percent = 50, int last_column_own_line_max_percent = 75) {
    PrintUsageImplementation::OStreamWriter write(out);
    PrintUsageImplementation::printUsage(write, usage, width, last_column_min_percent,
                                         last_column_own_line_max_percent);
}

}  // namespace option

// The testbench programs' options.
// (Prefixed: the field identifiers already use several of these names.)
enum optionIndex : unsigned {
    OPT_UNKNOWN = 0,
    OPT_HELP = 1,
    OPT_CFG = 2,
    OPT_LOG = 3,
    OPT_SEED = 4,
    OPT_OUT = 5
};
extern const option::Descriptor program_usage[];

// The programs' command line, parsed the way both programs parse it: program
// name skipped, no GNU mode, no abbreviations, errors on in the storing pass.
class cmdline {
public:
    cmdline(int argc, const char* const argv[]);
    cmdline(const cmdline&) = delete;
    cmdline& operator=(const cmdline&) = delete;

    bool error() const { return parser.error(); }  // an option without its argument: exit 1
    bool wants_usage() const { return args.size() == 1 || static_cast<bool>(options[OPT_HELP]); }  // exit 0
    const option::Option& operator[](optionIndex i) const { return options[i]; }
    // The argument of the first occurrence, or null.
    const char* arg(optionIndex i) const { return options[i].arg; }
    const option::Parser& result() const { return parser; }
    // Options no row names, as typed ("--sede", "-x"), in command-line order.
    std::vector<std::string> unknown_options() const;
    // The words left after the options: the first word that is not an option
    // ends option parsing, and nothing from there on is read as an option.
    std::vector<std::string> leftover() const;

    // The usage text: width 80, last column at least half, own line at most 3/4.
    static void print_usage(std::ostream& out);

private:
    std::vector<const char*> args;  // a copy of argv past the program name, null-terminated
    std::vector<option::Option> options;
    std::vector<option::Option> buffer;
    option::Parser parser;
};

}  // namespace Quorvex
