// The run's logger: levelled, colour-tagged lines written to a file and, when
// asked, echoed to standard output. One logger is shared by every thread of a
// run; each line is built and written whole under the logger's mutex.
//
// Line layout (one per print):
//   ESC "[1;" colour "m " counter(7+ digits) " < " ctime-date " - " ms(7+ digits) "ms > ~ " tag text
// e.g.  \033[1;30m 0000000 < Sun Dec 13 04:24:34 2026 - 0000000ms > ~ <INFO>  :text
//
// Usage:
//   auto log = std::make_shared<InterfaceVx::qlogger>("run.log", false, 3);
//   log->print<InterfaceVx::qlogger::INFO>("seed ", seed, " flows ", n);
//
// Every line starts from default stream formatting: a manipulator argument
// (std::hex, std::setw, std::setfill...) affects only the rest of its own line.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

namespace Quorvex {
namespace InterfaceVx {

// Where finished lines go. Used only under the logger's mutex.
class log_policy_interface {
public:
    virtual ~log_policy_interface() = default;
    // Opens name for writing, truncating it; throws std::runtime_error on failure.
    virtual void open_ostream(const std::string& name) = 0;
    virtual void close_ostream() = 0;
    // Writes line and a newline, then flushes.
    virtual void write(const std::string& line) = 0;
};

// Writes to the log file only.
class file_log_policy : public log_policy_interface {
public:
    void open_ostream(const std::string& name) override;
    void close_ostream() override;
    void write(const std::string& line) override;

protected:
    std::ofstream out_stream;
};

// Writes to the log file, then echoes the line on standard output.
class file_stdout_log_policy : public file_log_policy {
public:
    void write(const std::string& line) override;
};

class qlogger {
public:
    // ANSI foreground colour codes.
    enum asciicolor : int32_t {
        BLACK = 30,
        RED = 31,
        GREEN = 32,
        YELLOW = 33,
        BLUE = 34,
        MAGENTA = 35,
        CYAN = 36,
        WHITE = 37,
        BRIGHTBLACK = 90,
        BRIGHTRED = 91,
        BRIGHTGREEN = 92,
        BRIGHTYELLOW = 93,
        BRIGHTBLUE = 94,
        BRIGHTMAGENTA = 95,
        BRIGHTCYAN = 96,
        BRIGHTWHITE = 97
    };

    enum severity_type : int32_t { INFO = 1, DEBUG = 2, WARN = 3, ERROR = 4, FATAL = 5, PASS = 6 };

    // Opens path (truncated); the std::runtime_error of a failed open leaves the
    // constructor. level: 0 or less writes nothing, 1 errors and passes, 2 adds
    // warnings, 3 adds information, 4 or more writes everything.
    qlogger(const std::string& path, bool to_stdout, int level, asciicolor debug = MAGENTA,
            asciicolor info = BLACK, asciicolor warn = YELLOW, asciicolor err = RED, asciicolor fatal = RED,
            asciicolor pass = GREEN);
    // Writes the bare cyan escape as a last line, then closes the file.
    virtual ~qlogger();

    qlogger(const qlogger&) = delete;
    qlogger& operator=(const qlogger&) = delete;

    // Builds one line of severity S from args (anything a text stream takes) and
    // emits it. A null C string contributes "(null)".
    template <severity_type S, typename... Args>
    void print(const Args&... args) {
        std::ostringstream text;
        text << tag(S);
        (append(text, args), ...);
        std::lock_guard<std::mutex> lock(mutex_);
        print_impl(text.str());
    }

    // key: "DEBUGCLR", "INFOCLR", "WARNCLR", "ERRCLR", "FATALCLR" or "PASSCLR".
    void set_color(const std::string& key, asciicolor color);

    // Colour by name ("BRIGHTCYAN"); an unknown name is reported and gives BLACK.
    static asciicolor toEnum(const std::string& name);
    // Name of a colour; an unknown code is reported and gives "BLACK".
    static std::string toStr(asciicolor color);

    // The nine-character tag of a severity; "" for a value outside the table.
    static const char* tag(severity_type severity);

protected:
    // Steps of a line; callers hold mutex_.
    void print_impl(const std::string& text);
    std::string get_header();
    std::string get_datetime();
    // Monotonic nanoseconds: elapsed times must not jump with the wall clock.
    static int64_t get_time();

private:
    template <typename T>
    static void append(std::ostream& os, const T& value) {
        os << value;
    }
    static void append(std::ostream& os, const char* value) { os << (value ? value : "(null)"); }
    static void append(std::ostream& os, char* value) { append(os, static_cast<const char*>(value)); }

    bool first_line_ = true;
    int32_t level_;
    asciicolor colors_[6];  // DEBUG, INFO, WARN, ERROR, FATAL, PASS
    int64_t start_time_ = 0;
    uint32_t line_counter_ = 0;
    std::unique_ptr<log_policy_interface> policy_;
    std::mutex mutex_;
};

}  // namespace InterfaceVx
}  // namespace Quorvex
