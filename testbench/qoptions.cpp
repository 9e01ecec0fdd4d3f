/*
 * Parses command-line arguments against a table of Descriptor rows ended by a row whose shortopt
 * is null, and prints the help texts of that table as aligned, wrapped columns. A single scanner,
 * workhorse, walks the arguments and passes each recognized or fallback occurrence to an Action.
 * Stats runs it with a counting action to learn the array sizes; Parser runs it again with a
 * storing action that links the occurrences of one option into a chain headed at options[index].
 * cmdline follows that order: count, size the vectors, then parse. The printer splits help texts
 * into columns at tabs and into lines at vertical tabs.
 */
#include "qoptions.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>

namespace Quorvex {
namespace option {

// ---------------------------------------------------------------- Option

Option::Option(const Descriptor* desc, const char* name, const char* arg, bool is_long)
    : desc(desc), name(name), arg(arg), is_long(is_long) {
    // namelen counts from name itself, so a long option's dashes are included: "--cfg=x" gives 5.
    // A short option is always one character.
    if (name == nullptr) return;
    namelen = 1;
    if (is_long) {
        while (name[namelen] != 0 && name[namelen] != '=') ++namelen;
    }
}

// Walks the chain both ways, so any member gives the same total. An Option without a descriptor
// counts 0.
int Option::count() const {
    if (desc == nullptr) return 0;
    int n = 1;
    for (const Option* p = next_; p; p = p->next_) ++n;
    for (const Option* p = prev_; p; p = p->prev_) ++n;
    return n;
}

Option* Option::first() {
    Option* p = this;
    while (p->prev_) p = p->prev_;
    return p;
}

Option* Option::last() {
    Option* p = this;
    while (p->next_) p = p->next_;
    return p;
}

// other becomes the new tail wherever in the chain this call starts, and its old next link is
// dropped.
void Option::append(Option* other) {
    Option* tail = last();
    tail->next_ = other;
    other->prev_ = tail;
    other->next_ = nullptr;
}

// ---------------------------------------------------------------- parser core

bool Parser::Action::finished(int, const char**) { return true; }

namespace {

// The table ends at the first row whose shortopt is null.
bool rows_left(const Descriptor* d) { return d->shortopt != nullptr; }

// The c != 0 test matters because strchr also finds the terminating NUL, which would make every
// set match the end of a short group.
bool has_char(const char* set, char c) { return c != 0 && std::strchr(set, c) != nullptr; }

// The element's long name (up to "=" or the end) equals `longopt`.
bool long_equal(const char* longopt, const char* name) {
    // Example: longopt "cfg" equals "cfg" and "cfg=x" but not "cfgx" or "cf".
    if (longopt == nullptr) return false;
    while (*longopt != 0 && *longopt == *name) ++longopt, ++name;
    return *longopt == 0 && (*name == 0 || *name == '=');
}

// `longopt` begins with the element's long name, which is at least min_len long.
bool long_abbreviates(const char* longopt, const char* name, int min_len) {
    // Example with min_len 2: for longopt "help" the name "he" gives n = 2 and true; "hex" gives
    // false at 'x'; "h" is too short. Text after '=' is not compared.
    if (longopt == nullptr) return false;
    int n = 0;
    while (name[n] != 0 && name[n] != '=') {
        if (longopt[n] != name[n]) return false;
        ++n;
    }
    return n >= min_len;
}

// Moves the element at args[0] (and `take` more) in front of the `skipped`
// non-options just before it, so that all non-options end up behind the options.
void move_before_skipped(const char** args, int skipped, int take) {
    // Example: with ["a","b","-s","v"], args at "-s", skipped 2 and take 1, the rotation gives
    // ["-s","v","a","b"], and the two skipped words again sit just before the next element.
    if (skipped > 0) std::rotate(args - skipped, args, args + 1 + take);
}

// The row an unmatched option falls back to: the first with neither short nor long names.
const Descriptor* fallback_row(const Descriptor usage[]) {
    // An empty shortopt with an empty or null longopt marks the catch-all row; in program_usage
    // that is OPT_UNKNOWN.
    for (const Descriptor* d = usage; rows_left(d); ++d) {
        if ((d->shortopt[0] == 0) && (d->longopt == nullptr || d->longopt[0] == 0)) return d;
    }
    return nullptr;
}

}  // namespace

// A negative numargs means the list runs up to a null entry. Scanning stops at the first
// non-option unless gnu is set, at "--", or when numargs runs out. It returns false at once on
// ARG_ILLEGAL or when perform refuses, and finished is not called then. Otherwise finished
// receives the skipped non-options together with everything left.
bool Parser::workhorse(bool gnu, const Descriptor usage[], int numargs, const char** args, Action& action,
                       bool single_minus_longopt, bool print_errors, int min_abbr_len) {
    // A null list is read as empty, so the loop never dereferences it.
    if (args == nullptr) numargs = 0;
    int skipped = 0;  // non-options passed over in GNU mode, just before args

    while (numargs != 0 && *args != nullptr) {
        const char* param = *args;
        // A lone "-" counts as a non-option, as does anything that does not start with '-'.
        if (param[0] != '-' || param[1] == 0) {
            if (!gnu) break;
            ++skipped;
            ++args;
            if (numargs > 0) --numargs;
            continue;
        }
        // The "--" is rotated in front of the skipped words and then stepped over, so it ends up
        // neither among the options nor among the non-options handed to finished.
        if (param[1] == '-' && param[2] == 0) {
            move_before_skipped(args, skipped, 0);
            ++args;
            if (numargs > 0) --numargs;
            break;
        }

        // With a negative numargs only the null entry bounds the list, so a next element exists
        // whenever args[1] is not null.
        const bool have_next = (numargs > 1 || numargs < 0) && args[1] != nullptr;
        bool short_group = param[1] != '-';
        bool try_long = !short_group || single_minus_longopt;
        const char* longname = short_group ? param + 1 : param + 2;
        int consumed = 0;  // next element taken as an argument

        // Makes one pass for a long option, or one pass per character of a short group.
        do {
            const Descriptor* row = nullptr;
            const char* name = param;
            const char* candidate = nullptr;
            bool is_long = false;

            if (try_long) {
                try_long = false;
                const Descriptor* d = usage;
                while (rows_left(d) && !long_equal(d->longopt, longname)) ++d;
                if (!rows_left(d) && min_abbr_len > 0) {
                    const Descriptor* a = usage;
                    while (rows_left(a) && !long_abbreviates(a->longopt, longname, min_abbr_len)) ++a;
                    if (rows_left(a)) {
                        const Descriptor* b = a + 1;
                        while (rows_left(b) && !long_abbreviates(b->longopt, longname, min_abbr_len)) ++b;
                        if (!rows_left(b)) d = a;  // unambiguous
                    }
                }
                if (rows_left(d) || !short_group) {
                    // A long option (known or not); a single-minus one that
                    // matched nothing is read as a short group instead.
                    short_group = false;
                    is_long = true;
                    row = rows_left(d) ? d : nullptr;
                    const char* eq = std::strchr(longname, '=');
                    // The candidate argument is the text after '=' in the same element, else the
                    // next element if there is one; check_arg decides whether it is really taken.
                    candidate = eq ? eq + 1 : (have_next ? args[1] : nullptr);
                }
            }
            if (short_group) {
                // param moves one character per pass, and the NUL after the last character ends
                // the group.
                if (*++param == 0) break;  // end of the group
                name = param;
                const Descriptor* d = usage;
                while (rows_left(d) && !has_char(d->shortopt, *param)) ++d;
                row = rows_left(d) ? d : nullptr;
                // The rest of the group is the candidate, e.g. "foo" for s in "-sfoo"; after the
                // last character of the group it is the next element.
                candidate = param[1] == 0 ? (have_next ? args[1] : nullptr) : param + 1;
            }

            // When the table has no catch-all row the occurrence is dropped silently. In a
            // do-while, continue jumps to the condition, so a short group goes on with its next
            // character.
            if (row == nullptr) {
                row = fallback_row(usage);
                if (row == nullptr) continue;  // dropped
            }

            Option occurrence(row, name, candidate, is_long);
            switch (row->check_arg(occurrence, print_errors)) {
                case ARG_ILLEGAL:
                    return false;
                case ARG_OK:
                case ARG_TAKEN:
                    // Pointers are compared, not text, so the next element is skipped only when
                    // the argument really is that element and not the rest of this one.
                    if (candidate != nullptr && have_next && candidate == args[1]) consumed = 1;
                    short_group = false;  // the rest of the group was the argument
                    break;
                case ARG_NONE:
                case ARG_IGNORE:
                    // The occurrence is passed on without its argument, and a short group carries
                    // on with its next character.
                    occurrence.arg = nullptr;
                    break;
                default:
                    break;
            }
            if (!action.perform(occurrence)) return false;
        } while (short_group);

        // The option and any consumed argument move in front of the skipped non-options, so these
        // stay directly before args.
        move_before_skipped(args, skipped, consumed);
        args += 1 + consumed;
        // The floor at 0 keeps a bounded count from turning negative, which would then read as
        // unbounded.
        if (numargs > 0) numargs = std::max(0, numargs - 1 - consumed);
    }

    // Counts only the elements before a null, for bounded and unbounded lists alike.
    if (numargs > 0) {
        int present = 0;
        while (present < numargs && args[present] != nullptr) ++present;
        numargs = present;
    }
    if (numargs < 0) {
        numargs = 0;
        while (args[numargs] != nullptr) ++numargs;
    }
    // After the rotations the skipped non-options sit just before args, so together with the rest
    // they form one run starting at args - skipped.
    return action.finished(numargs + skipped, args - skipped);
}

// ---------------------------------------------------------------- Stats and Parser

namespace {

constexpr int count_limit = INT_MAX;

// Counts each occurrence into *buffer_max and refuses at INT_MAX, so the count still fits in an
// int.
class CountOptionsAction : public Parser::Action {
public:
    explicit CountOptionsAction(unsigned* buffer_max) : buffer_max(buffer_max) {}
    bool perform(Option&) override {
        if (*buffer_max >= static_cast<unsigned>(count_limit)) return false;
        ++*buffer_max;
        return true;
    }

private:
    unsigned* buffer_max;
};

}  // namespace

class StoreOptionAction : public Parser::Action {
public:
    StoreOptionAction(Parser& parser, Option options[], Option buffer[], int bufmax)
        : parser(parser), options(options), buffer(buffer), bufmax(bufmax) {}

    // The first occurrence is copied into the head slot options[index], and later ones are
    // appended from there. The chain therefore runs from that head through later buffer slots, and
    // the first buffer slot is not linked into it.
    bool perform(Option& option) override {
        if (parser.op_count >= count_limit) return false;
        // With bufmax >= 0 the occurrences past it are dropped while parsing goes on; a negative
        // bufmax sets no limit.
        if (bufmax >= 0 && parser.op_count >= bufmax) return true;  // dropped
        Option* stored = &buffer[parser.op_count];
        *stored = option;
        Option& head = options[option.desc->index];
        if (head) {
            head.append(stored);
        } else {
            head = *stored;
        }
        ++parser.op_count;
        return true;
    }

    // When there are no non-options, nonop_count and nonop_args are left as they were.
    bool finished(int numargs, const char** args) override {
        if (numargs > 0) {
            parser.nonop_count = numargs;
            parser.nonop_args = args;
        }
        return true;
    }

private:
    Parser& parser;
    Option* options;
    Option* buffer;
    int bufmax;
};

Stats::Stats(bool gnu, const Descriptor usage[], int argc, const char** argv, int min_abbr_len,
             bool single_minus_longopt) {
    add(gnu, usage, argc, argv, min_abbr_len, single_minus_longopt);
}

// options_max becomes the largest index + 2, e.g. 7 when the highest index is 5. Both sizes grow
// over repeated add calls. The counting pass prints no errors.
void Stats::add(bool gnu, const Descriptor usage[], int argc, const char** argv, int min_abbr_len,
                bool single_minus_longopt) {
    for (const Descriptor* d = usage; rows_left(d); ++d) {
        if (d->index + 2 > options_max) options_max = d->index + 2;
    }
    CountOptionsAction action(&buffer_max);
    Parser::workhorse(gnu, usage, argc, argv, action, single_minus_longopt, false, min_abbr_len);
}

Parser::Parser(bool gnu, const Descriptor usage[], int argc, const char** argv, Option options[],
               Option buffer[], int min_abbr_len, bool single_minus_longopt, int bufmax) {
    parse(gnu, usage, argc, argv, options, buffer, min_abbr_len, single_minus_longopt, bufmax);
}

void Parser::parse(bool gnu, const Descriptor usage[], int argc, const char** argv, Option options[],
                   Option buffer[], int min_abbr_len, bool single_minus_longopt, int bufmax) {
    StoreOptionAction action(*this, options, buffer, bufmax);
    // Errors are printed on this pass; err is set when an argument is illegal or an occurrence is
    // refused.
    err = !workhorse(gnu, usage, argc, argv, action, single_minus_longopt, true, min_abbr_len);
}

// ---------------------------------------------------------------- usage printer

namespace {

// A row's text after its eighth column is dropped.
constexpr int max_columns = 8;
// At most this many wrapped pieces are held back before the oldest is written.
constexpr std::size_t wrapper_queue = 16;

// Code points in these ranges are counted as two screen columns.
bool wide(uint32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2329 && cp <= 0x232A) ||
           (cp >= 0x2E80 && cp <= 0xA4C6 && cp != 0x303F) || (cp >= 0xA960 && cp <= 0xA97C) ||
           (cp >= 0xAC00 && cp <= 0xD7FB) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFE10 && cp <= 0xFE6B) || (cp >= 0xFF01 && cp <= 0xFF60) ||
           (cp >= 0xFFE0 && cp <= 0xFFE6) || cp >= 0x1B000;
}

// One character of UTF-8 at s[i]: its length in bytes; its screen width in `cols`.
std::size_t char_at(const std::string& s, std::size_t i, int& cols) {
    // A byte at or below 0xC1 is taken alone with width 1. A lead byte collects up to 1–3
    // following bytes of the form 10xxxxxx and stops early at the end of the string or at a byte
    // of another form, so malformed input still advances. Example: C3 A9 gives cp 0xE9, 2 bytes
    // and width 1.
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t n = 1;
    if (lead > 0xC1) {
        const std::size_t more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
        uint32_t cp = lead & (lead >= 0xF0 ? 0x07 : lead >= 0xE0 ? 0x0F : 0x1F);
        while (n <= more && i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) {
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + n]) & 0x3F);
            ++n;
        }
        cols = wide(cp) ? 2 : 1;
    } else {
        cols = 1;
    }
    return n;
}

// Sums the display columns, which differ from the byte count for multibyte and wide characters.
int screen_width(const std::string& s) {
    int total = 0;
    for (std::size_t i = 0; i < s.size();) {
        int cols;
        i += char_at(s, i, cols);
        total += cols;
    }
    return total;
}

// Pieces of `text` no wider than `width`, cut at the last blank before the
// first character that does not fit (the blank dropped), else before it.
std::vector<std::string> cut(const std::string& text, int width) {
    // Example: "ab cd" at width 4 stops at 'd', finds the blank at index 2, and yields "ab" then
    // "cd". The blank search starts at the overflowing character itself, so a blank there is used.
    // "abcdef" at width 4, which has no blank, gives "abcd" and "ef".
    std::vector<std::string> pieces;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = i;
        int used = 0;
        std::size_t edge = std::string::npos;
        while (j < text.size()) {
            int cols;
            std::size_t n = char_at(text, j, cols);
            if (used + cols > width) {
                edge = j;
                break;
            }
            used += cols;
            j += n;
        }
        if (edge == std::string::npos) {
            pieces.push_back(text.substr(i));
            break;
        }
        std::size_t blank = std::string::npos;
        for (std::size_t k = edge; k > i; --k) {
            if (text[k] == ' ') {
                blank = k;
                break;
            }
        }
        if (blank != std::string::npos) {
            pieces.push_back(text.substr(i, blank - i));
            i = blank + 1;
        } else {
            // When even the first character is too wide, it still forms a piece of its own, so the
            // loop always advances.
            if (edge == i) {  // never an empty piece
                int cols;
                edge = i + char_at(text, i, cols);
            }
            pieces.push_back(text.substr(i, edge - i));
            i = edge;
        }
    }
    return pieces;
}

// The writer, knowing the screen column it is at.
class Out {
public:
    // pos is the display column after the last newline written.
    explicit Out(PrintUsageImplementation::IStringWriter& write) : write(write) {}

    void put(const std::string& s) {
        if (s.empty()) return;
        write(s.data(), static_cast<int>(s.size()));
        std::size_t nl = s.rfind('\n');
        // After a newline only the text behind the last one counts toward the column.
        pos = nl == std::string::npos ? pos + screen_width(s) : screen_width(s.substr(nl + 1));
    }
    void blanks(int n) {
        if (n > 0) put(std::string(static_cast<std::size_t>(n), ' '));
    }
    void newline() { put("\n"); }
    // To a tab stop; one behind the position is reached on a new line.
    void pad_to(int col) {
        // Example: at column 30, pad_to(20) writes a newline and then 20 blanks.
        if (pos > col) newline();
        blanks(col - pos);
    }
    int column() const { return pos; }

private:
    PrintUsageImplementation::IStringWriter& write;
    int pos = 0;
};

// Wraps text between a start column and start + width, holding back pieces so
// that a wrapped column continues on the lines that follow its row.
class LineWrapper {
public:
    // The width is at least 2 so that a wide character can fit on a line.
    LineWrapper(int start, int width) : start(start), width(std::max(2, width)) {}

    // Pieces are queued, and the oldest is written first once the queue is full. At least one
    // piece is written now, so the current line of the row gets the start of the text; the rest
    // waits for flush after the row's newline.
    void feed(Out& out, const std::string& text) {
        wrote = false;
        for (std::string& piece : cut(text, width)) {
            if (queue.size() == wrapper_queue) write_oldest(out);
            queue.push_back(std::move(piece));
        }
        if (!wrote && !queue.empty()) write_oldest(out);
    }

    // After the row's line feed: whatever is held, on lines of its own.
    void flush(Out& out) {
        if (queue.empty()) return;
        wrote = false;
        // flush runs right after a newline, so this indents from column 0 to start.
        out.blanks(start - out.column());
        while (!queue.empty()) write_oldest(out);
        out.newline();
    }

private:
    void write_oldest(Out& out) {
        // Within one feed or flush, every piece after the first starts a new line indented to
        // start.
        if (wrote) {
            out.newline();
            out.blanks(start);
        }
        out.put(queue.front());
        queue.pop_front();
        wrote = true;
    }

    int start;
    int width;
    std::deque<std::string> queue;
    bool wrote = false;
};

// A piece of a cell: its column index, its line within the cell, its text and its display width.
struct Part {
    int column;
    int line;
    std::string text;
    int width;
};

// One printed row: a line of a help text, its parts in line order (line 0 of
// every column, then line 1 ...). A heading is a row of one part only.
struct Row {
    std::vector<Part> parts;
    int columns = 0;
    bool heading = false;
};

// Always returns at least one element and keeps empty fields, e.g. "a\t\tb" gives "a", "", "b".
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = s.find(sep, from);
        out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return out;
        from = at + 1;
    }
}

// Example: "a\vb\tc" gives the columns [a, b] and [c], and the parts (0,0,a), (1,0,c), (0,1,b). A
// text with no tab and no vertical tab yields one part and so becomes a heading.
Row make_row(const std::string& text) {
    Row row;
    std::vector<std::vector<std::string>> columns;
    for (const std::string& column : split(text, '\t')) {
        if (static_cast<int>(columns.size()) == max_columns) break;  // text behind the last column is dropped
        columns.push_back(split(column, '\v'));
    }
    row.columns = static_cast<int>(columns.size());
    std::size_t lines = 0;
    for (const auto& c : columns) lines = std::max(lines, c.size());
    for (std::size_t l = 0; l < lines; ++l) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (l < columns[c].size()) {
                const std::string& t = columns[c][l];
                row.parts.push_back(Part{static_cast<int>(c), static_cast<int>(l), t, screen_width(t)});
            }
        }
    }
    row.heading = row.parts.size() == 1;
    return row;
}

// All rows of one block share their column stops. The width of each column before the last is its
// widest part, headings excluded. If these widths add up to more than width, parts at least as
// wide as the widest column are ignored and the sum is taken again; each round lowers the limit,
// so the loop ends.
void print_table(Out& out, const std::vector<Row>& rows, int width, int last_min, int own_line_max) {
    int columns = 1;
    for (const Row& r : rows) columns = std::max(columns, r.columns);
    const int last = columns - 1;

    // Column widths; while the columns before the last do not fit, try again
    // without the pieces that made the widest of them so wide.
    int w[max_columns];
    bool last_counted = false;
    int limit = INT_MAX;
    for (;;) {
        std::fill(w, w + max_columns, 0);
        last_counted = false;
        for (const Row& r : rows) {
            if (r.heading) continue;
            for (const Part& p : r.parts) {
                if (p.column == last) {
                    w[last] = std::max(w[last], p.width);
                    last_counted = true;
                } else if (p.width < limit) {
                    w[p.column] = std::max(w[p.column], p.width);
                }
            }
        }
        int sum = 0, widest = 0;
        for (int c = 0; c < last; ++c) sum += w[c], widest = std::max(widest, w[c]);
        if (sum <= width) break;
        limit = widest;
    }

    int stop[max_columns];
    stop[0] = 0;
    // A part left out of the widths overflows its stop, and pad_to then moves the next column to a
    // new line.
    for (int c = 1; c < max_columns; ++c) stop[c] = stop[c - 1] + w[c - 1];
    int last_start = stop[last];
    int last_width = width - last_start;
    // Example: width 80 with last_min 40 and own_line_max 60. If the first columns end at 50, the
    // last column would get only 30 columns, so it moves to start 20 with width 60. pad_to then
    // places it on the next line.
    if (last > 0 && last_width < last_min && (w[last] > last_width || !last_counted)) {
        last_start = width - own_line_max;
        last_width = own_line_max;
    }

    LineWrapper last_column(last_start, last_width);
    LineWrapper heading(0, width);
    for (const Row& r : rows) {
        if (r.heading) {
            heading.feed(out, r.parts[0].text);
        } else {
            bool first = true;
            for (const Part& p : r.parts) {
                // When column 0 comes round again inside the same row, it begins the row's next
                // line.
                if (p.column == 0 && !first) out.newline();
                first = false;
                out.pad_to(p.column == last ? last_start : stop[p.column]);
                if (p.column == last) {
                    last_column.feed(out, p.text);
                } else {
                    out.put(p.text);
                }
            }
        }
        // Held pieces are flushed only after the row's newline, so a wrapped last column continues
        // on lines of its own.
        out.newline();
        last_column.flush(out);
        heading.flush(out);
    }
}

}  // namespace

// A width below 1 becomes 80, and widths are capped at 10000. The percentages are rounded: 80
// columns at 50% and 75% give 40 and 60. Consecutive rows with help text form one table, and a row
// without help text starts a new one.
void PrintUsageImplementation::printUsage(IStringWriter& write, const Descriptor usage[], int width,
                                          int last_column_min_percent, int last_column_own_line_max_percent) {
    if (width < 1) width = 80;
    if (width > 10000) width = 10000;
    const int last_min = (width * last_column_min_percent + 50) / 100;
    const int own_line_max = std::max(1, (width * last_column_own_line_max_percent + 50) / 100);

    Out out(write);
    const Descriptor* d = usage;
    while (rows_left(d)) {
        while (rows_left(d) && d->help == nullptr) ++d;
        std::vector<Row> rows;
        for (; rows_left(d) && d->help != nullptr; ++d) {
            // Each line of a help text becomes a row of its own.
            for (const std::string& line : split(d->help, '\n')) rows.push_back(make_row(line));
        }
        if (!rows.empty()) print_table(out, rows, width, last_min, own_line_max);
    }
}

}  // namespace option

// ---------------------------------------------------------------- the programs' table

const option::Descriptor program_usage[] = {
    {OPT_UNKNOWN, 0, "", "", option::Arg::None,
     "******************************************************\n"
     "**                                                  **\n"
     "**                  Q U O R V E X                   **\n"
     "**          Known-answer test vectors for           **\n"
     "**        security-protocol offload hardware        **\n"
     "**                                                  **\n"
     "******************************************************"
     "\n\nUSAGE: quorvex [options]\n\nOptions:"},
    {OPT_HELP, 0, "h", "help", option::Arg::None, "  --help, -h \tPrint usage and exit"},
    {OPT_CFG, 0, "c", "cfg", option::Arg::Required, "  --cfg, -c \tConfiguration file (*.testvx)"},
    {OPT_LOG, 0, "l", "log", option::Arg::Required, "  --log, -l \tPath to output simulation log"},
    {OPT_SEED, 0, "s", "seed", option::Arg::Required, "  --seed, -s \tSeed for reproducibility"},
    {OPT_OUT, 0, "o", "out", option::Arg::Required, "  --out, -o \tGenerate mode: write the generated files and the configuration that "
     "replays them into this directory (without --out: run mode)"},
    {OPT_UNKNOWN, 0, "", "", option::Arg::None,
     "\nExamples:\n"
     "  quorvex --cfg myconfig.testvx\n"
     "  quorvex --seed 1234567890 --cfg myconfig.testvx --log filelog\n"
     "  quorvex --cfg myconfig.testvx --log filelog\n"
     "  quorvex --cfg myconfig.testvx --log filelog --out ./output\n"},
    {0, 0, nullptr, nullptr, nullptr, nullptr},
};

// Copies argv without the program name, ends the copy with a null, counts with Stats, sizes the
// vectors, then parses. Because the mode is not GNU, the first non-option ends option parsing. The
// chains point into both options and buffer, so these vectors must not be resized afterwards.
cmdline::cmdline(int argc, const char* const argv[]) {
    for (int i = 1; argv != nullptr && i < argc && argv[i] != nullptr; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    const int n = static_cast<int>(args.size()) - 1;
    option::Stats stats(false, program_usage, n, args.data());
    options.resize(stats.options_max);
    buffer.resize(stats.buffer_max);
    parser.parse(false, program_usage, n, args.data(), options.data(), buffer.data());
}

std::vector<std::string> cmdline::unknown_options() const {
    std::vector<std::string> names;
    // Starts at the head slot in options and follows the chain; an empty head returns no names.
    for (const option::Option* o = &options[OPT_UNKNOWN]; o != nullptr && *o; o = o->next()) {
        // A long option's name starts at its dashes; a short one is its character in the group.
        names.push_back((o->is_long ? "" : "-") + std::string(o->name, static_cast<size_t>(o->namelen)));
    }
    return names;
}

std::vector<std::string> cmdline::leftover() const {
    std::vector<std::string> words;
    // In this mode these are the first non-option and every word after it, "--" excluded.
    for (int i = 0; i < parser.nonOptionsCount(); ++i) words.emplace_back(parser.nonOption(i));
    return words;
}

// Prints 80 columns wide; the last column needs at least half the width, or it moves to lines of
// its own three quarters wide.
void cmdline::print_usage(std::ostream& out) { option::printUsage(out, program_usage, 80, 50, 75); }

}  // namespace Quorvex
