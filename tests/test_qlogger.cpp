// The run logger: line layout, level filter, colours, counter, last line and
// whole lines under concurrent use.
// GCC 12 warns inside libstdc++'s std::regex when built with sanitizers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qlogger.h"
#include "stderr_capture.h"

using Quorvex::InterfaceVx::qlogger;

namespace {

// Fixture giving each test its own log file in the temp directory, removed after the test; the
// helpers read that file back as raw bytes, as lines, or as printed lines only.
class QLogger : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id and test name keep the files of parallel test processes and of different
        // tests apart.
        path_ = (std::filesystem::temp_directory_path() /
                 ("qlogger_" + std::to_string(getpid()) + "_" + info->name() + ".log"))
                    .string();
    }
    void TearDown() override { std::filesystem::remove(path_); }

    std::string contents() const {
        // Binary mode hands back the bytes unchanged, escape codes included.
        std::ifstream in(path_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // `getline` drops each newline, and a final newline yields no empty last element.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(contents());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // Lines written while the logger lived: without the closing escape line.
    std::vector<std::string> body() const {
        auto all = lines();
        // The logger closes the file with a lone cyan escape line (see
        // TruncatesAndEndsWithTheCyanEscape); dropping it leaves only the printed lines, so
        // `body().size()` counts prints.
        if (!all.empty() && all.back() == "\033[1;36m") all.pop_back();
        return all;
    }

    std::string path_;
};

// Current local time in `ctime` layout, for comparison with the timestamp the logger writes; 64
// bytes is more than the 26 that `ctime_r` fills.
std::string now_ctime() {
    std::time_t t = std::time(nullptr);
    char buf[64];
    ctime_r(&t, buf);
    std::string s(buf);
    // Removes the trailing newline that `ctime_r` always writes.
    s.pop_back();
    return s;
}

// Emits one line of the given severity; 0 stands for a line without tag.
void emit(qlogger& log, int severity, const std::string& text) {
    // The severity is a template argument of `print`, so a run-time int has to be mapped through
    // this switch; any other value prints nothing.
    switch (severity) {
        case 0:
            log.print<static_cast<qlogger::severity_type>(0)>(text);
            break;
        case qlogger::INFO:
            log.print<qlogger::INFO>(text);
            break;
        case qlogger::DEBUG:
            log.print<qlogger::DEBUG>(text);
            break;
        case qlogger::WARN:
            log.print<qlogger::WARN>(text);
            break;
        case qlogger::ERROR:
            log.print<qlogger::ERROR>(text);
            break;
        case qlogger::FATAL:
            log.print<qlogger::FATAL>(text);
            break;
        case qlogger::PASS:
            log.print<qlogger::PASS>(text);
            break;
    }
}

// Groups: 1 the two-digit colour code, 2 the line counter zero-padded to at least seven digits, 3
// a `ctime`-style timestamp, 4 milliseconds since the logger started (at least seven digits), 5
// the tag and text. A line with no leading escape does not match.
const std::regex kLine(
    "\033\\[1;(\\d\\d)m (\\d{7,}) < ([A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}) - "
    "(\\d{7,})ms > ~ (.*)");

}  // namespace

TEST_F(QLogger, LineLayout) {
    // The line's time must equal the reading taken before or after, so crossing one second
    // boundary during the test still passes.
    std::string before = now_ctime();
    {
        // Arguments: file path, no echo to standard output, level 4 (every severity written, per
        // LevelMatrix).
        qlogger log(path_, false, 4);
        // Arguments are streamed one after another: "seed ", 42, ' ', 1.5 give "seed 42 1.5".
        log.print<qlogger::INFO>("seed ", 42, ' ', 1.5);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        log.print<qlogger::PASS>("done");
    }
    std::string after = now_ctime();
    auto l = body();
    ASSERT_EQ(l.size(), 2u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l[0], m, kLine)) << l[0];
    EXPECT_EQ(m[1], "30");
    EXPECT_EQ(m[2], "0000000");
    EXPECT_TRUE(m[3] == before || m[3] == after) << m[3];
    // Milliseconds since the logger started: about 0 here, more on a loaded
    // machine; the second line comes at least the sleep later.
    const int first_ms = std::stoi(m[4]);
    EXPECT_LT(first_ms, 5000);
    EXPECT_EQ(m[5], "<INFO>  :seed 42 1.5");
    ASSERT_TRUE(std::regex_match(l[1], m, kLine)) << l[1];
    EXPECT_EQ(m[1], "32");
    EXPECT_EQ(m[2], "0000001");
    // The 25 ms sleep between the prints puts at least 25 ms between the two stamps.
    EXPECT_GE(std::stoi(m[4]) - first_ms, 25);
    EXPECT_LT(std::stoi(m[4]), 5000);
    EXPECT_EQ(m[5], "<PASS>  :done");
}

TEST_F(QLogger, TagsAndDefaultColours) {
    // Each row gives a severity, its default colour code and its tag; severity 0 has no tag and is
    // coloured 36.
    struct {
        int severity;
        const char* color;
        const char* tag;
    } rows[] = {{qlogger::INFO, "30", "<INFO>  :"},
                {qlogger::DEBUG, "35", "<DEBUG> :"},
                {qlogger::WARN, "33", "<WARN>  :"},
                {qlogger::ERROR, "31", "<ERROR> :"},
                {qlogger::FATAL, "31", "<FATAL> :"},
                {qlogger::PASS, "32", "<PASS>  :"},
                {0, "36", ""}};
    {
        qlogger log(path_, false, 4);
        for (auto& r : rows) emit(log, r.severity, "x");
    }
    auto l = body();
    ASSERT_EQ(l.size(), std::size(rows));
    for (size_t i = 0; i < l.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l[i], m, kLine)) << l[i];
        EXPECT_EQ(m[1], rows[i].color) << i;
        EXPECT_EQ(m[5], std::string(rows[i].tag) + "x") << i;
        if (rows[i].severity) {
            // Tags are padded to nine characters: "<INFO>" plus two spaces plus ':' is 9, as is
            // "<DEBUG>" plus one space plus ':'.
            EXPECT_EQ(std::strlen(rows[i].tag), 9u);
        }
    }
}

// Each level writes the right severities; dropped lines still take a number.
TEST_F(QLogger, LevelMatrix) {
    // A line's counter is its index here because every emit takes a number, written or not; index
    // 3 (ERROR) is "0000003".
    const int severities[] = {
        qlogger::INFO, qlogger::DEBUG, qlogger::WARN, qlogger::ERROR, qlogger::FATAL, qlogger::PASS, 0};
    // Written? per level, in the order of severities above.
    const std::vector<std::vector<bool>> want = {
        {false, false, false, false, false, false, false},  // 0
        {false, false, false, true, true, true, false},     // 1
        {false, false, true, true, true, true, false},      // 2
        {true, false, true, true, true, true, false},       // 3
        {true, true, true, true, true, true, true},         // 4
        {true, true, true, true, true, true, true},         // 5
    };
    for (int level = -1; level <= 5; ++level) {
        {
            qlogger log(path_, false, level);
            for (int s : severities) emit(log, s, "x");
        }
        const auto& w = want[level < 0 ? 0 : level];
        std::vector<std::string> expect;
        for (size_t i = 0; i < w.size(); ++i)
            if (w[i]) {
                std::ostringstream n;
                // Matches group 2 of `kLine`: index 5 becomes "0000005".
                n << std::setw(7) << std::setfill('0') << i;
                expect.push_back(n.str());
            }
        std::vector<std::string> got;
        for (const auto& line : body()) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
            got.push_back(m[2]);
        }
        EXPECT_EQ(got, expect) << "level " << level;
        // `lines()`, not `body()`: the closing escape line appears even when the level wrote
        // nothing else.
        EXPECT_EQ(lines().back(), "\033[1;36m");  // written at every level
    }
}

TEST_F(QLogger, DroppedLinesAdvanceTheCounter) {
    {
        qlogger log(path_, false, 3);
        // At level 3 the three DEBUG lines are dropped but still take numbers 0 to 2, so the INFO
        // line shows 3.
        for (int i = 0; i < 3; ++i) log.print<qlogger::DEBUG>("d");
        log.print<qlogger::INFO>("i");
    }
    auto l = body();
    ASSERT_EQ(l.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l[0], m, kLine));
    EXPECT_EQ(m[2], "0000003");
    EXPECT_EQ(m[5], "<INFO>  :i");
}

TEST_F(QLogger, ColoursFollowMarksAndConfiguration) {
    const std::string err = qvtest::stderr_of([&] {
        qlogger log(path_, false, 4, qlogger::BLUE, qlogger::WHITE, qlogger::YELLOW, qlogger::RED,
                    static_cast<qlogger::asciicolor>(5));
        // Keys are case-sensitive: "WARNCLR" turns WARN to 91, "warnclr" is refused with a message
        // on standard error.
        log.set_color("WARNCLR", qlogger::BRIGHTRED);
        log.set_color("warnclr", qlogger::GREEN);  // unknown key: reported, nothing changes
        log.print<qlogger::WARN>("w");
        log.print<qlogger::DEBUG>("has <INFO> inside");
        log.print<qlogger::DEBUG>("plain");
        log.print<qlogger::FATAL>("no escape for a code outside the colour range");
        log.set_color("PASSCLR", qlogger::BRIGHTWHITE);
        log.print<qlogger::PASS>("p");
    });
    EXPECT_EQ(err, "In qlogger::set_color(), unknown field requested: warnclr\n");
    auto l = body();
    ASSERT_EQ(l.size(), 5u);
    // `rfind(prefix, 0) == 0` tests whether the line starts with prefix.
    EXPECT_EQ(l[0].rfind("\033[1;91m 0000000 < ", 0), 0u) << l[0];
    EXPECT_EQ(l[1].rfind("\033[1;37m 0000001 < ", 0), 0u) << l[1];
    EXPECT_EQ(l[2].rfind("\033[1;34m 0000002 < ", 0), 0u) << l[2];
    EXPECT_EQ(l[3].rfind("0000003 < ", 0), 0u) << l[3];
    EXPECT_EQ(l[4].rfind("\033[1;97m 0000004 < ", 0), 0u) << l[4];
}

TEST_F(QLogger, ColourNames) {
    // Names map to ANSI codes; the loop checks the name-to-code round trip over all 16 codes 30–37
    // and 90–97.
    EXPECT_EQ(qlogger::toEnum("BRIGHTCYAN"), 96);
    EXPECT_EQ(qlogger::toEnum("BLACK"), 30);
    EXPECT_EQ(qlogger::toEnum("WHITE"), 37);
    EXPECT_EQ(qlogger::toStr(qlogger::BRIGHTCYAN), "BRIGHTCYAN");
    EXPECT_EQ(qlogger::toStr(qlogger::RED), "RED");
    for (int code : {30, 31, 32, 33, 34, 35, 36, 37, 90, 91, 92, 93, 94, 95, 96, 97})
        EXPECT_EQ(qlogger::toEnum(qlogger::toStr(static_cast<qlogger::asciicolor>(code))), code);

    const std::string err = qvtest::stderr_of([&] {
        // An unknown name gives BLACK and an unknown code gives "BLACK", each with one message on
        // standard error.
        EXPECT_EQ(qlogger::toEnum("cyan"), qlogger::BLACK);
        EXPECT_EQ(qlogger::toStr(static_cast<qlogger::asciicolor>(38)), "BLACK");
    });
    EXPECT_EQ(err,
              "In qlogger::toEnum(), unknown color requested: cyan\n"
              "In qlogger::toStr(), unknown color requested\n");
}

// A manipulator changes only the rest of its own line.
TEST_F(QLogger, FormattingDoesNotLeakBetweenLines) {
    {
        qlogger log(path_, false, 4);
        // Within the line, hex and uppercase make 255 "FF" and setw(4) with fill '0' makes 10
        // "000A". The next line is back to decimal with space fill, so 10 becomes "  10".
        log.print<qlogger::INFO>(std::hex, std::uppercase, 255, " ", std::setw(4), std::setfill('0'), 10);
        log.print<qlogger::INFO>(255, " ", std::setw(4), 10);
        const char* none = nullptr;
        // A null `const char*` is written as "(null)".
        log.print<qlogger::INFO>("a", none, "b");
    }
    auto l = body();
    ASSERT_EQ(l.size(), 3u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l[0], m, kLine));
    EXPECT_EQ(m[5], "<INFO>  :FF 000A");
    ASSERT_TRUE(std::regex_match(l[1], m, kLine));
    EXPECT_EQ(m[5], "<INFO>  :255   10");
    ASSERT_TRUE(std::regex_match(l[2], m, kLine));
    EXPECT_EQ(m[5], "<INFO>  :a(null)b");
}

TEST_F(QLogger, TruncatesAndEndsWithTheCyanEscape) {
    {
        // Old content shows that opening the log truncates the file.
        std::ofstream old(path_);
        old << "old content\n";
    }
    { qlogger log(path_, false, 3); }
    EXPECT_EQ(contents(), "\033[1;36m\n");
    {
        qlogger log(path_, false, 3);
        log.print<qlogger::ERROR>("e");
    }
    std::string c = contents();
    EXPECT_EQ(c.find("old content"), std::string::npos);
    ASSERT_GE(c.size(), 8u);
    EXPECT_EQ(c.substr(c.size() - 8), "\033[1;36m\n");
}

TEST_F(QLogger, EchoesToStandardOutput) {
    // With echo on, standard output gets exactly the bytes the file gets.
    testing::internal::CaptureStdout();
    {
        qlogger log(path_, true, 4);
        log.print<qlogger::INFO>("echo");
        log.print<qlogger::DEBUG>("twice");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), contents());
    // Two printed lines plus the closing escape line.
    EXPECT_EQ(lines().size(), 3u);
}

TEST_F(QLogger, UnopenableFileThrows) {
    try {
        // Opening fails in a directory that does not exist; the constructor must throw, so
        // reaching `FAIL` means it returned.
        qlogger log("/nonexistent-dir/x/run.log", false, 4);
        FAIL() << "constructed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "LOGGER: Unable to open an output stream");
    }
}

// Eight threads, 1000 lines each: every line whole, counters gap-free in file
// order, and each thread's lines in the order it printed them.
TEST_F(QLogger, ConcurrentLinesStayWhole) {
    const int kThreads = 8, kLines = 1000;
    {
        qlogger log(path_, false, 4);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&log, t] {
                for (int i = 0; i < kLines; ++i)
                    log.print<qlogger::INFO>("thread ", t, " line ", std::hex, i, std::dec, " end");
            });
        for (auto& th : threads) th.join();
    }
    auto l = body();
    ASSERT_EQ(l.size(), static_cast<size_t>(kThreads * kLines));
    const std::regex text("<INFO>  :thread ([0-7]) line ([0-9a-f]+) end");
    std::vector<int> next(kThreads, 0);
    for (size_t n = 0; n < l.size(); ++n) {
        std::smatch m, t;
        ASSERT_TRUE(std::regex_match(l[n], m, kLine)) << l[n];
        // The counter equals the position in the file: numbers are handed out in the order lines
        // reach the file, with no gaps.
        ASSERT_EQ(std::stoul(m[2]), n);
        std::string body_text = m[5];
        ASSERT_TRUE(std::regex_match(body_text, t, text)) << body_text;
        int th = std::stoi(t[1]);
        // `next` holds each thread's expected i, so each thread's lines must appear in the order
        // it printed them.
        ASSERT_EQ(std::stoi(t[2], nullptr, 16), next[th]++);
    }
}
