// The input sweep: generator inputs drawn from the tables of
// docs/generator-input.md with their edges weighted, each generated in memory
// and through its file and replayed by two responders; every input must pass
// both ways alike or be refused at generation (replay_verdict.h). Failing
// inputs are shrunk to the fewest attributes that still fail.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "generator_input_page.h"
#include "replay_verdict.h"

namespace qvsweep {

// A reproducible source of draws: splitmix64, the same sequence on every
// platform and standard library.
class draws {
public:
    explicit draws(uint64_t seed) : state_(seed) {}
    uint64_t next();
    uint64_t below(uint64_t n) { return n ? next() % n : 0; }
    bool chance(unsigned percent) { return below(100) < percent; }
    template <class T>
    const T& pick(const std::vector<T>& from) {
        return from[below(from.size())];
    }

private:
    uint64_t state_;
};

struct attribute {
    std::string name, value;
    bool probe = false;  // a value no table holds: its attribute must be named on standard error
    bool kept = false;   // kept while shrinking (the bounds on public-key sizes)
};

struct input {
    uint64_t seed = 0;  // the generator's seed, written as the general element's
    std::string kind;
    std::string number = "1", packets = "4", datalen = "8..48";
    std::vector<attribute> protocol;  // prot first
    std::vector<attribute> security;  // name first
    // The elements of the zqx file: general, stream, protocol, security.
    std::string body() const;
};

// How a values column reads.
enum class value_form { name, name_or_list, number, number_or_draw, boolean, hex, accepted, literal };

struct row_model {
    std::string name;
    value_form form;
    unsigned bits = 32;              // number width
    bool is_signed = false;          // i32
    uint64_t up_to = 0;              // "up to N", 0 when not said
    std::vector<std::string> words;  // documented values
};

struct kind_model {
    std::string kind, record;
    std::vector<row_model> rows;  // all but name
    unsigned weight = 10;         // how often the kind is drawn, in tenths
};

// The kind's pair of directions: the sending one first.
std::vector<std::string> directions_of(const std::string& kind);

// Draws inputs from the page's tables.
class drawer {
public:
    explicit drawer(const std::string& page);
    input draw(uint64_t seed, uint64_t index) const;
    const std::vector<kind_model>& kinds() const { return kinds_; }
    uint64_t largest_datalen() const { return largest_datalen_; }

private:
    std::vector<kind_model> kinds_;
    unsigned total_weight_ = 0;
    std::vector<std::string> directions_, replays_, replay_kinds_;
    uint64_t largest_datalen_ = 0;  // the page's largest payload length, 0 when it names none
    std::map<std::string, std::vector<std::string>> tls_suites_;  // by version
};

// What one input gets.
struct result {
    qvtest::verdict verdict;
    std::string probe_unnamed;    // a probed attribute that standard error does not name
    std::string unnamed_refusal;  // a refusal's text when it names no attribute of the input
    std::string false_success;    // a packet of status 0 that says what was not done (below)
    // A refusal must tell the user which of their values it refused.
    bool failed() const {
        return verdict.is == qvtest::verdict::wrong || !probe_unnamed.empty() || !unnamed_refusal.empty() ||
               !false_success.empty();
    }
    std::string why() const;
};

// A packet of status 0 must not state what its engine or drawing did not do.
// Two signs of it, judged on a generation that refused nothing:
// - its input or expected output is a fresh output buffer's filler: at least
//   16 bytes, every one 0xAA. Nothing drawn is so but with a chance of 2^-128
//   (payloads, keys, tags, addresses are drawn bytes), and no header or text an
//   engine writes is one byte repeated over the whole array;
// - generation printed an engine's refusal of a primitive (an unknown CRC or
//   authentication, a key length a mode does not take, a mode object that
//   threw) while every stream carries a packet of status 0, so the stream that
//   printed it does too. Only then: several streams of one element may draw
//   several configurations, and standard error does not say whose line it is.
// The first such packet or line, or "".
std::string false_success(const Quorvex::qdata& made, const std::string& err);
// The first line of `err` by which an engine refused a primitive, or "".
std::string primitive_refusal(const std::string& err);

result run(const input& in, const std::string& tag);

// Whether `text` names, as a word, an attribute the input gives (its stream's
// number, packets and datalen included): what a refusal must do.
bool names_an_attribute(const input& in, const std::string& text);

// The input with attributes dropped one by one while it still fails, then
// the stream's number, packets and datalen made small; `fails` judges.
input shrunk(input in, const std::function<bool(const input&)>& fails, unsigned max_tries = 200);

struct finding {
    uint64_t index;
    input drawn, small;
    std::string why;        // of the drawn input
    std::string small_why;  // of the shrunk one
    bool steady;            // the shrunk input failed again when rerun
};

// Told of each input before it runs (result null) and after.
using progress = std::function<void(uint64_t index, const result* r)>;

// Sweeps inputs first .. first + count - 1 of `seed`.
std::vector<finding> sweep(const drawer& d, uint64_t seed, uint64_t first, uint64_t count, bool shrink,
                           const progress& told = nullptr);

// One finding as the summary prints it, ending with the one-line reproducer.
std::string report(const finding& f, uint64_t seed);

}  // namespace qvsweep
