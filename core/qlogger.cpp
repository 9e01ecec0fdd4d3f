/*
 * Writes log lines to a file, and also to standard output when asked, through a policy object
 * chosen in the qlogger constructor. print_impl builds each line from a header (running line
 * number, wall-clock time and milliseconds since the first line), picks an ANSI colour from the
 * first severity mark found in the text, and writes the line only when the logger's level admits
 * one of its marks. Colours per severity live in colors_ and are set by key through set_color; the
 * destructor writes a final colour sequence and closes the stream.
 */
#include "qlogger.h"

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <stdexcept>

namespace Quorvex {
namespace InterfaceVx {

void file_log_policy::open_ostream(const std::string& name) {
    // A FIFO under the log's name would hold the open until some reader came.
    struct stat st {};
    // A missing file fails stat, passes this check and is created below.
    if (::stat(name.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
        throw std::runtime_error("LOGGER: Unable to open an output stream");
    // Truncates any earlier log; binary mode writes each newline unchanged.
    out_stream.open(name, std::ios_base::out | std::ios_base::trunc | std::ios_base::binary);
    if (!out_stream.is_open()) throw std::runtime_error("LOGGER: Unable to open an output stream");
}

void file_log_policy::close_ostream() {
    if (out_stream.is_open()) out_stream.close();
}

// Flushing each line makes it reach the file as it is written.
void file_log_policy::write(const std::string& line) { out_stream << line << '\n' << std::flush; }

void file_stdout_log_policy::write(const std::string& line) {
    file_log_policy::write(line);
    std::cout << line << '\n' << std::flush;
}

namespace {

struct color_name {
    qlogger::asciicolor color;
    const char* name;
};

const color_name kColorNames[] = {
    {qlogger::BLACK, "BLACK"},
    {qlogger::RED, "RED"},
    {qlogger::GREEN, "GREEN"},
    {qlogger::YELLOW, "YELLOW"},
    {qlogger::BLUE, "BLUE"},
    {qlogger::MAGENTA, "MAGENTA"},
    {qlogger::CYAN, "CYAN"},
    {qlogger::WHITE, "WHITE"},
    {qlogger::BRIGHTBLACK, "BRIGHTBLACK"},
    {qlogger::BRIGHTRED, "BRIGHTRED"},
    {qlogger::BRIGHTGREEN, "BRIGHTGREEN"},
    {qlogger::BRIGHTYELLOW, "BRIGHTYELLOW"},
    {qlogger::BRIGHTBLUE, "BRIGHTBLUE"},
    {qlogger::BRIGHTMAGENTA, "BRIGHTMAGENTA"},
    {qlogger::BRIGHTCYAN, "BRIGHTCYAN"},
    {qlogger::BRIGHTWHITE, "BRIGHTWHITE"},
};

// Per severity: the mark searched for in a line, its colour key, its slot in
// the colour table, and the lowest level that writes it. Listed in the order
// in which a line is searched for its colour.
struct severity_row {
    const char* mark;
    const char* key;
    int slot;
    int min_level;
};

const severity_row kSeverities[] = {
    {"<INFO>", "INFOCLR", 1, 3}, {"<DEBUG>", "DEBUGCLR", 0, 4}, {"<WARN>", "WARNCLR", 2, 2},
    {"<ERROR>", "ERRCLR", 3, 1}, {"<FATAL>", "FATALCLR", 4, 1}, {"<PASS>", "PASSCLR", 5, 1},
};

// ANSI foreground colour codes: 30 to 37 normal and 90 to 97 bright.
bool is_color(int code) { return (code >= 30 && code <= 37) || (code >= 90 && code <= 97); }

}  // namespace

qlogger::qlogger(const std::string& path, bool to_stdout, int level, asciicolor debug, asciicolor info,
                 asciicolor warn, asciicolor err, asciicolor fatal, asciicolor pass)
    : level_(level), colors_{debug, info, warn, err, fatal, pass} {
    if (to_stdout)
        policy_ = std::make_unique<file_stdout_log_policy>();
    else
        policy_ = std::make_unique<file_log_policy>();
    policy_->open_ostream(path);
}

qlogger::~qlogger() {
    if (!policy_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Written under the lock as the last output, before the stream closes.
    policy_->write("\033[1;36m");
    policy_->close_ostream();
    policy_.reset();
}

const char* qlogger::tag(severity_type severity) {
    switch (severity) {
        case INFO:
            return "<INFO>  :";
        case DEBUG:
            return "<DEBUG> :";
        case WARN:
            return "<WARN>  :";
        case ERROR:
            return "<ERROR> :";
        case FATAL:
            return "<FATAL> :";
        case PASS:
            return "<PASS>  :";
    }
    return "";
}

void qlogger::set_color(const std::string& key, asciicolor color) {
    for (const severity_row& row : kSeverities) {
        if (key == row.key) {
            std::lock_guard<std::mutex> lock(mutex_);
            colors_[row.slot] = color;
            return;
        }
    }
    // An unknown key leaves every colour as it was.
    std::cerr << "In qlogger::set_color(), unknown field requested: " << key << '\n';
}

qlogger::asciicolor qlogger::toEnum(const std::string& name) {
    for (const color_name& c : kColorNames)
        if (name == c.name) return c.color;
    std::cerr << "In qlogger::toEnum(), unknown color requested: " << name << '\n';
    return BLACK;
}

std::string qlogger::toStr(asciicolor color) {
    for (const color_name& c : kColorNames)
        if (color == c.color) return c.name;
    std::cerr << "In qlogger::toStr(), unknown color requested" << '\n';
    return "BLACK";
}

int64_t qlogger::get_time() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string qlogger::get_datetime() {
    // The first header fixes start_time_, so elapsed times count from the first line.
    if (first_line_) {
        start_time_ = get_time();
        first_line_ = false;
    }
    std::time_t now = std::time(nullptr);
    char buf[64];  // ctime_r needs 26; room for years beyond four digits
    if (ctime_r(&now, buf) == nullptr) return "?";
    std::string text(buf);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string qlogger::get_header() {
    std::ostringstream os;
    os << std::setfill('0') << std::setw(7) << line_counter_;
    ++line_counter_;
    os << " < " << get_datetime() << " - ";
    // Nanoseconds to milliseconds, zero-padded to 7 digits: 1234567890 ns prints 0001234.
    os << std::setfill('0') << std::setw(7) << (get_time() - start_time_) / 1000000 << "ms > ~ ";
    return os.str();
}

void qlogger::print_impl(const std::string& text) {
    // The header is made, and the line counter advanced, even for lines the level then drops.
    std::string line = get_header() + text;

    const severity_row* found = nullptr;
    // The first mark in table order decides the colour: a line holding both <INFO> and <ERROR>
    // gets the INFO colour.
    for (const severity_row& row : kSeverities) {
        if (line.find(row.mark) != std::string::npos) {
            found = &row;
            break;
        }
    }
    // Untagged lines use CYAN; a stored value outside the ANSI foreground codes leaves the line
    // without an escape prefix.
    int color = found ? colors_[found->slot] : CYAN;
    if (is_color(color)) line.insert(0, "\033[1;" + std::to_string(color) + "m ");

    // A line passes when any mark it carries is written at this level; an
    // untagged line only at the top levels.
    bool pass = level_ >= 4;
    for (const severity_row& row : kSeverities)
        if (!pass && level_ >= row.min_level && line.find(row.mark) != std::string::npos) pass = true;
    if (pass) policy_->write(line);
}

}  // namespace InterfaceVx
}  // namespace Quorvex
