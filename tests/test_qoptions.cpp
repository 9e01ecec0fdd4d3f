// Command line: the programs' option table against the forms users type, the
// parser's modes, and the usage text.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "qoptions.h"

using namespace Quorvex;

namespace {

// One command line and everything the parse should leave behind.
struct Case {
    std::vector<const char*> args;  // after the program name
    bool error;
    const char* cfg;                // null: no --cfg
    std::vector<std::string> logs;  // every --log in order
    bool help;
    int unknown;  // occurrences stored under index 0
    std::vector<std::string> nonoptions;
};

// Walks the linked occurrences from head through next(), stopping at null or at an absent Option.
// An occurrence without an argument is recorded as "<null>".
std::vector<std::string> args_of(const option::Option& head) {
    std::vector<std::string> out;
    for (const option::Option* o = &head; o && *o; o = o->next()) out.push_back(o->arg ? o->arg : "<null>");
    return out;
}

// Prepends the program name so that args hold only what follows argv[0].
std::unique_ptr<cmdline> parse(std::vector<const char*> args) {
    args.insert(args.begin(), "quorvex");
    return std::make_unique<cmdline>(static_cast<int>(args.size()), args.data());
}

}  // namespace

// Notable cases: "--cfg --log x" takes "--log" as the cfg argument; "--cf" is not an accepted
// abbreviation here and counts as unknown; the first non-option, including "-", stops parsing, so
// every word after it is a non-option.
TEST(Qoptions, ProgramTable) {
    const std::vector<Case> cases = {
        {{"-c", "cfg.testvx"}, false, "cfg.testvx", {}, false, 0, {}},
        {{"--cfg", "cfg.testvx"}, false, "cfg.testvx", {}, false, 0, {}},
        {{"--cfg=cfg.testvx"}, false, "cfg.testvx", {}, false, 0, {}},
        {{"-ccfg.testvx"}, false, "cfg.testvx", {}, false, 0, {}},
        {{"-hc", "x"}, false, "x", {}, true, 0, {}},
        {{"--cfg"}, true, nullptr, {}, false, 0, {}},
        {{"-l"}, true, nullptr, {}, false, 0, {}},
        {{"--cfg", "--log", "x"}, false, "--log", {}, false, 0, {"x"}},
        {{"--cfg="}, false, "", {}, false, 0, {}},
        {{"--cf", "x"}, false, nullptr, {}, false, 1, {"x"}},
        {{"-q", "-c", "a"}, false, "a", {}, false, 1, {}},
        {{"--help=yes"}, false, nullptr, {}, true, 0, {}},
        {{"a.testvx", "--cfg", "b.testvx"}, false, nullptr, {}, false, 0, {"a.testvx", "--cfg", "b.testvx"}},
        {{"--", "--cfg", "x"}, false, nullptr, {}, false, 0, {"--cfg", "x"}},
        {{"--log", "one", "-c", "c", "--log=two"}, false, "c", {"one", "two"}, false, 0, {}},
        {{"-s", "1234567890", "-o", "./out", "-", "-c", "x"}, false, nullptr, {}, false, 0, {"-", "-c", "x"}},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const char* a : c.args) what += std::string(" ") + a;
        SCOPED_TRACE(what);
        auto cl = parse(c.args);
        EXPECT_EQ(cl->error(), c.error);
        // An erroneous parse leaves nothing else to check.
        if (c.error) continue;
        if (c.cfg) {
            ASSERT_NE(cl->arg(OPT_CFG), nullptr);
            EXPECT_STREQ(cl->arg(OPT_CFG), c.cfg);
        } else {
            // An absent option's Option tests false.
            EXPECT_FALSE((*cl)[OPT_CFG]);
        }
        EXPECT_EQ(args_of((*cl)[OPT_LOG]), c.logs);
        EXPECT_EQ(static_cast<bool>((*cl)[OPT_HELP]), c.help);
        if (c.help) {
            // A help request carries no argument, even when typed as "--help=yes".
            EXPECT_EQ((*cl)[OPT_HELP].arg, nullptr);
        }
        EXPECT_EQ((*cl)[OPT_UNKNOWN].count(), c.unknown);
        std::vector<std::string> rest;
        for (int i = 0; i < cl->result().nonOptionsCount(); ++i) rest.push_back(cl->result().nonOption(i));
        EXPECT_EQ(rest, c.nonoptions);
    }
}

// wants_usage is true for an empty command line or when -h is present, even alongside other
// options.
TEST(Qoptions, SeedAndOutputAndUsageRequest) {
    auto cl = parse({"-s", "1234567890", "--out", "./output"});
    EXPECT_STREQ(cl->arg(OPT_SEED), "1234567890");
    EXPECT_STREQ(cl->arg(OPT_OUT), "./output");
    EXPECT_FALSE(cl->wants_usage());
    EXPECT_TRUE(parse({})->wants_usage());
    EXPECT_TRUE(parse({"-c", "x", "-h"})->wants_usage());
}

TEST(Qoptions, OccurrenceNames) {
    std::vector<const char*> argv = {"--cfg=a.testvx", "-hl", "log", nullptr};
    option::Stats stats(false, program_usage, -1, argv.data());
    EXPECT_EQ(stats.options_max, 7u);
    // options_max here is 7.
    EXPECT_EQ(stats.buffer_max, 4u);  // one more than the three occurrences
    std::vector<option::Option> options(stats.options_max), buffer(stats.buffer_max);
    option::Parser p(false, program_usage, -1, argv.data(), options.data(), buffer.data());
    ASSERT_FALSE(p.error());
    EXPECT_EQ(p.optionsCount(), 3);
    // The name fields point into argv itself. For "--cfg=a.testvx", name is the whole word and
    // namelen 5 covers "--cfg". For "-hl", each short option points at its own character.
    EXPECT_EQ(options[OPT_CFG].name, argv[0]);
    EXPECT_EQ(options[OPT_CFG].namelen, 5);
    EXPECT_EQ(options[OPT_HELP].name, argv[1] + 1);
    EXPECT_EQ(options[OPT_HELP].namelen, 1);
    EXPECT_EQ(options[OPT_LOG].name, argv[1] + 2);
    EXPECT_STREQ(options[OPT_LOG].arg, "log");
}

// GNU mode keeps parsing past non-options. A minimum abbreviation length of 2 lets "--cf" match
// --cfg.
TEST(Qoptions, GnuModeAndAbbreviations) {
    std::vector<const char*> argv = {"a", "--cf", "x", "b", "-l", "y", nullptr};
    option::Stats stats(true, program_usage, -1, argv.data(), 2);
    std::vector<option::Option> options(stats.options_max), buffer(stats.buffer_max);
    option::Parser p(true, program_usage, -1, argv.data(), options.data(), buffer.data(), 2);
    ASSERT_FALSE(p.error());
    EXPECT_STREQ(options[OPT_CFG].arg, "x");
    EXPECT_STREQ(options[OPT_LOG].arg, "y");
    ASSERT_EQ(p.nonOptionsCount(), 2);
    // The non-options were moved behind the options.
    EXPECT_STREQ(p.nonOption(0), "a");
    EXPECT_STREQ(p.nonOption(1), "b");
    // argv was permuted in place, so the options now come first and the non-options follow.
    EXPECT_STREQ(argv[0], "--cf");
    EXPECT_STREQ(argv[4], "a");
}

// argc is given as 6 because argv has no null terminator. With bufmax 2, the third -l is dropped
// silently and error() stays false.
TEST(Qoptions, BufferLimitDropsWithoutFailing) {
    std::vector<const char*> argv = {"-l", "1", "-l", "2", "-l", "3"};
    std::vector<option::Option> options(7), buffer(2);
    option::Parser p(false, program_usage, 6, argv.data(), options.data(), buffer.data(), 0, false, 2);
    EXPECT_FALSE(p.error());
    EXPECT_EQ(p.optionsCount(), 2);
    EXPECT_EQ(options[OPT_LOG].count(), 2);
}

// The whole usage text must match exactly, banner included.
TEST(Qoptions, UsageText) {
    const std::string expected =
        "******************************************************\n"
        "**                                                  **\n"
        "**                  Q U O R V E X                   **\n"
        "**          Known-answer test vectors for           **\n"
        "**        security-protocol offload hardware        **\n"
        "**                                                  **\n"
        "******************************************************\n"
        "\n"
        "USAGE: quorvex [options]\n"
        "\n"
        "Options:\n"
        "  --help, -h Print usage and exit\n"
        "  --cfg, -c  Configuration file (*.testvx)\n"
        "  --log, -l  Path to output simulation log\n"
        "  --seed, -s Seed for reproducibility\n"
        "  --out, -o  Generate mode: write the generated files and the configuration that\n"
        "             replays them into this directory (without --out: run mode)\n"
        "\n"
        "Examples:\n"
        "  quorvex --cfg myconfig.testvx\n"
        "  quorvex --seed 1234567890 --cfg myconfig.testvx --log filelog\n"
        "  quorvex --cfg myconfig.testvx --log filelog\n"
        "  quorvex --cfg myconfig.testvx --log filelog --out ./output\n"
        "\n";
    std::ostringstream out;
    cmdline::print_usage(out);
    EXPECT_EQ(out.str(), expected);

    // Each of the seven banner lines is 54 characters long and begins and ends with "**".
    std::istringstream title(out.str());
    std::string line;
    for (int i = 0; i < 7 && std::getline(title, line); ++i) {
        EXPECT_EQ(line.size(), 54u) << i;
        EXPECT_EQ(line.substr(0, 2), "**");
        EXPECT_EQ(line.substr(52), "**");
    }
}

namespace {

// Builds a table holding only help texts and terminated by an all-null descriptor, then prints it
// at the given width. The 50 and 75 are the two percentages passed to printUsage, which govern
// when the last column goes on lines of its own. A null help entry separates tables.
std::string layout(std::vector<const char*> helps, int width) {
    std::vector<option::Descriptor> table;
    for (const char* h : helps) table.push_back({0, 0, "", "", option::Arg::None, h});
    table.push_back({0, 0, nullptr, nullptr, nullptr, nullptr});
    std::ostringstream out;
    option::printUsage(out, table.data(), width, 50, 75);
    return out.str();
}

}  // namespace

TEST(Qoptions, UsageColumns) {
    // Column 0 ten wide: "ab" is padded with eight blanks to the tab stop.
    EXPECT_EQ(layout({"0123456789\tx", "ab\tcd"}, 80), "0123456789x\nab        cd\n");
    // The last column wraps at its last blank and goes on at its tab stop.
    EXPECT_EQ(layout({"  -x \tlorem ipsum dolor sit amet consectetur"}, 30),
              "  -x lorem ipsum dolor sit\n     amet consectetur\n");
    // A last column squeezed below half the width goes on lines of its own,
    // indented to the width minus three quarters of it.
    EXPECT_EQ(layout({"0123456789012345678901234\tsome text"}, 30),
              "0123456789012345678901234\n       some text\n");
    // Headings do not widen column 0; "\v" starts a line within a column.
    EXPECT_EQ(layout({"A long heading line", "-a\tone\vtwo"}, 80), "A long heading line\n-aone\n  two\n");
    // A double-width character counts two columns.
    EXPECT_EQ(layout({"\xe6\xbc\xa2\xe6\xbc\xa2\tx", "abc\ty"}, 80), "\xe6\xbc\xa2\xe6\xbc\xa2x\nabc y\n");
    // Separate tables lay out their columns apart.
    EXPECT_EQ(layout({"abcdef\tx", nullptr, "a\ty"}, 80), "abcdefx\nay\n");
}

// unknown_options lists each unknown name as typed, up to any "=". leftover lists the words after
// parsing stopped. A lone "--" ends the options and is not itself a leftover, while an empty word
// is.
TEST(Qoptions, UnknownOptionsAndLeftoverWordsAsTyped) {
    const struct {
        std::vector<const char*> args;
        std::vector<std::string> unknown;
        std::vector<std::string> leftover;
    } cases[] = {
        {{"--sede", "5", "--cfg", "x"}, {"--sede"}, {"5", "--cfg", "x"}},
        {{"--sede=5", "-qc", "a", "-x"}, {"--sede", "-q", "-x"}, {}},
        {{"-c", "a", "b", "c"}, {}, {"b", "c"}},
        {{"-c", "a", "--", "-l", "x"}, {}, {"-l", "x"}},
        {{"-c", "a", "--"}, {}, {}},
        {{"-c", "a", ""}, {}, {""}},
        // A short group's "-" is an option character like any other: "--" each
        // time, never the long form's bare name.
        {{"-!--"}, {"-!", "--", "--"}, {}},
        {{"-x-", "--x-", "-c-"}, {"-x", "--", "--x-"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        auto cl = parse(c.args);
        EXPECT_FALSE(cl->error());
        EXPECT_EQ(cl->unknown_options(), c.unknown);
        EXPECT_EQ(cl->leftover(), c.leftover);
    }
}
