// The shared start-up: seed conversion, the banner's layout and elapsed time,
// and the command-line outcomes that end the program before anything is loaded.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "qstartup.h"
#include "stderr_capture.h"

using Quorvex::qstartup;

// Checks qstartup's start-up helpers: parse_seed reads a seed whose base comes from its prefix,
// and entry_seed takes only whole decimal text from an input's general element and throws
// otherwise. elapsed_text and summary_banner build the closing report, and begin ends the run
// before anything loads when the command line asks for usage or is wrong. Each command-line case
// builds a fresh qstartup, adds the null that ends a real argv, and captures standard output and
// standard error around begin. It then compares begin's result, exit_status and the captured text.
// The banner tests pin each line by index, so a change of layout shows as the index that moved.
TEST(QstartupSeed, AutomaticBaseLikeTheCLibrary) {
    const struct {
        const char* text;
        uint64_t seed;
    } cases[] = {
        {"7", 7},
        {"0x10", 16},
        {"0X1f", 31},
        {"010", 8},
        {"  42", 42},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-1", ~uint64_t{0}},
        {"18446744073709551615", ~uint64_t{0}},
        {"1234567890", 1234567890},
    };
    // Traces: "12abc" stops at 'a' and gives 12, "abc" and "" read no digit and give 0, "010" is
    // octal and gives 8, and "-1" negates in unsigned arithmetic to give 2^64-1.
    for (const auto& c : cases) EXPECT_EQ(qstartup::parse_seed(c.text), c.seed) << c.text;
}

TEST(QstartupSeed, AnInputsSeedIsWholeDecimalText) {
    // A seed read in part, or not at all, would not reproduce the vectors: it
    // is refused with a text that says what is wrong, when the input is read.
    const struct {
        const char* text;
        bool taken;
        // The seed column is only read for rows that are taken; a refused row must throw instead.
        // " 7" and "0x10" are refused here although parse_seed accepts them, and the last row is
        // 2^64, one past the largest seed.
        uint64_t seed;
    } cases[] = {
        {"42", true, 42},
        {"18446744073709551615", true, ~uint64_t{0}},
        {"abc", false, 0},
        {"", false, 0},
        {"12abc", false, 0},
        {"-1", false, 0},
        {" 7", false, 0},
        {"0x10", false, 0},
        {"18446744073709551616", false, 0},
    };
    // One SOFTWARE qstartup serves every row; each row parses its own document.
    qstartup start(qstartup::SOFTWARE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        tinyxml2::XMLDocument doc;
        // The seed is spliced into a minimal input document, and the ASSERT keeps a malformed
        // document from passing for a refused seed.
        ASSERT_EQ(
            doc.Parse((std::string("<quorvex format=\"zqx\"><general seed=\"") + c.text + "\"/></quorvex>")
                          .c_str()),
            tinyxml2::XML_SUCCESS);
        if (c.taken) {
            EXPECT_EQ(start.entry_seed(doc), c.seed);
            continue;
        }
        // A refused seed must throw std::invalid_argument; no throw is reported as "taken", and
        // any other exception type escapes the test.
        try {
            start.entry_seed(doc);
            ADD_FAILURE() << "taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), std::string("the seed \"") + c.text +
                                                 "\" of the input's general element is not a decimal "
                                                 "number below 2^64");
        }
    }
}

TEST(QstartupBanner, ElapsedKeepsWholeHours) {
    using std::chrono::seconds;
    // 3725 s is 1 h 2 min 5 s, each field padded to two digits.
    EXPECT_EQ(Quorvex::elapsed_text(seconds(3725)), "01:02:05");
    // Hours are neither wrapped at 24 nor cut to two digits, so 100 hours print as 100.
    EXPECT_EQ(Quorvex::elapsed_text(seconds(100 * 3600)), "100:00:00");
    EXPECT_EQ(Quorvex::elapsed_text(seconds(0)), "00:00:00");
    // 59999 ms prints as 59 seconds, so a part second is dropped, not rounded up.
    EXPECT_EQ(Quorvex::elapsed_text(std::chrono::milliseconds(59999)), "00:00:59");
}

// getline splits at each newline, so a final newline adds no empty entry while a blank line inside
// the text does; the line counts below depend on both.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(QstartupBanner, SoftwareLayout) {
    // Fields left unset, such as errors, keep run_summary's defaults, which is why the ERRORS row
    // reads 0.
    Quorvex::run_summary s;
    s.seed = 7;
    s.entries = 2;
    s.flows = 5;
    s.packets = 40;
    s.start = "2026-12-14.06:00:00";
    s.finish = "2026-12-14.07:02:05";
    s.elapsed = std::chrono::seconds(3725);
    const auto lines = lines_of(Quorvex::summary_banner(qstartup::SOFTWARE, s));
    // 21 lines: a blank, a rule of 64 asterisks, a blank, seven art rows, a blank, a rule, eight
    // summary rows and a closing rule.
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[20], std::string(64, '*'));
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], std::string(64, '*'));
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], " PPPPPPP     AA        SSSSS    SSSSS   EEEEEEEE  DDDDDDD   ");
    // With no errors, every art row is 60 characters wide.
    for (int i = 3; i < 10; ++i) EXPECT_EQ(lines[i].size(), 60u);
    EXPECT_EQ(lines[10], "");
    EXPECT_EQ(lines[11], std::string(64, '*'));
    EXPECT_EQ(lines[12], " SEED       : 7");
    EXPECT_EQ(lines[13], " ERRORS     : 0");
    EXPECT_EQ(lines[14], " RESPONDERS : 2");
    EXPECT_EQ(lines[15], " STREAMS    : 5");
    EXPECT_EQ(lines[16], " PACKETS    : 40");
    EXPECT_EQ(lines[17], " START      : 2026-12-14.06:00:00");
    EXPECT_EQ(lines[18], " FINISH     : 2026-12-14.07:02:05");
    EXPECT_EQ(lines[19], " ELASPED    : 01:02:05 hr:min:sec");

    // One error switches the art to a second set whose rows are 58 wide, and the ERRORS row
    // follows the count.
    s.errors = 1;
    const auto failed = lines_of(Quorvex::summary_banner(qstartup::SOFTWARE, s));
    EXPECT_EQ(failed[3], " FFFFFFFF     AA        II  LL        EEEEEEEE  DDDDDDD   ");
    for (int i = 3; i < 10; ++i) EXPECT_EQ(failed[i].size(), 58u);
    EXPECT_EQ(failed[13], " ERRORS     : 1");
}

TEST(QstartupBanner, SecLayoutHasNoResponderLine) {
    Quorvex::run_summary s;
    const auto lines = lines_of(Quorvex::summary_banner(qstartup::SEC, s));
    // With no responder row the SEC banner is one line shorter, flows move up to index 14, and the
    // labels are padded narrower.
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[12], " SEED    : 0");
    EXPECT_EQ(lines[14], " FLOWS   : 0");
    EXPECT_EQ(lines[19], std::string(64, '*'));
}

TEST(QstartupCommandLine, UsageAndMissingArgumentEndEarly) {
    const struct {
        std::vector<const char*> argv;
        int status;
        // The rows show that no options at all prints usage, that --help or -h wins over a
        // well-formed --cfg, and that a --cfg without its value fails with status 1 even after
        // --help.
        bool usage;
    } cases[] = {
        {{"quorvex"}, 0, true},
        {{"quorvex", "--help"}, 0, true},
        {{"quorvex", "-h", "--cfg", "x.testvx"}, 0, true},
        {{"quorvex", "--cfg"}, 1, false},
        {{"quorvex", "--help", "--cfg"}, 1, false},
    };
    for (const auto& c : cases) {
        qstartup start(qstartup::SOFTWARE);
        std::vector<const char*> argv = c.argv;
        // argv gets the trailing null a real argv has, while argc is still the count of words
        // without it.
        argv.push_back(nullptr);
        // Both streams are captured before begin, so nothing it prints reaches the test log, and
        // both are read back after.
        testing::internal::CaptureStdout();
        qvtest::stderr_capture captured;
        // The lambda adds extra usage text: it must appear exactly when usage is printed, and
        // never otherwise.
        const bool go_on = start.begin(static_cast<int>(c.argv.size()), argv.data(),
                                       [](std::ostream& out) { out << "EXTRA\n"; });
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = captured.text();
        EXPECT_FALSE(go_on);
        EXPECT_EQ(start.exit_status(), c.status);
        EXPECT_EQ(out.find("USAGE: quorvex [options]") != std::string::npos, c.usage) << out;
        EXPECT_EQ(out.find("EXTRA") != std::string::npos, c.usage);
        if (!c.usage) {
            // A missing value prints nothing on either stream.
            EXPECT_EQ(out + err, "");
        }
    }
}

TEST(QstartupCommandLine, UnknownOptionOrLeftoverWordEndsTheProgram) {
    // Parsing stops at the first word that is not an option: whatever follows
    // (here a --log and a --seed) would be lost without a word.
    const struct {
        std::vector<const char*> argv;
        std::vector<std::string> lines;
    } cases[] = {
        {{"quorvex", "--sede", "5", "--cfg", "x.testvx", "--log", "run.log"},
         {"In Quorvex(Quorvex), unknown option : --sede",
          "In Quorvex(Quorvex), argument(s) after the options : 5 --cfg x.testvx --log run.log"}},
        {{"quorvex", "--cfg", "x.testvx", "-q", "--out=o", "--colour=red"},
         {"In Quorvex(Quorvex), unknown option : -q", "In Quorvex(Quorvex), unknown option : --colour"}},
        {{"quorvex", "--cfg", "x.testvx", "extra"},
         {"In Quorvex(Quorvex), argument(s) after the options : extra"}},
        {{"quorvex", "--", "--cfg", "x.testvx"},
         {"In Quorvex(Quorvex), argument(s) after the options : --cfg x.testvx"}},
        {{"quorvex", "--help", "--version"}, {"In Quorvex(Quorvex), unknown option : --version"}},
    };
    // The rows show that each unknown option is reported and parsing goes on, that --out=o is
    // taken with its value, that words after -- are leftovers, and that an unknown option stops
    // the usage --help asks for.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv[1]);
        qstartup start(qstartup::SOFTWARE);
        std::vector<const char*> argv = c.argv;
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        qvtest::stderr_capture captured;
        const bool go_on = start.begin(static_cast<int>(c.argv.size()), argv.data());
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = captured.text();
        EXPECT_FALSE(go_on);
        // Every row ends with status 1, and begin returns false.
        EXPECT_EQ(start.exit_status(), 1);
        EXPECT_EQ(out, "");  // no usage, nothing loaded
        std::string expected;
        // The expected text is one line per problem in the order found, then a closing line that
        // points to --help.
        for (const std::string& line : c.lines) expected += line + "\n";
        expected += "In Quorvex(Quorvex), nothing is run; quorvex --help lists the options\n";
        EXPECT_EQ(err, expected);
    }
}
