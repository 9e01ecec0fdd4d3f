// Values given alone. For every attribute that docs/generator-input.md lists
// with a value or a length, each of the page's values and one it never takes
// is given alone (beside the record's name, prot and dir) at several seeds,
// in the kind's sending and receiving direction. Whether a given value is
// taken must not depend on what the seed draws besides it: a group (kind,
// attribute, value, direction) is
//   taken as given at every seed (the record writes it, and its lengths and
//   sizes agree, judged by tests/oracles/record_sizes.py), or
//   refused at every seed with a refusal naming the attribute, or
//   not used at every seed, with one line on standard error naming it, or
//   refused or not used only at seeds where a drawn algorithm cannot take it,
//   the text naming that algorithm followed by " (drawn)".
// A text that names a value the user did not give (`ckeylen=16` when only a
// key was given) breaks the group, as does a stream taken as written whose
// every packet carries an error status with no line saying why.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "input_sweep.h"

namespace qvgiven {

// One value given alone.
struct probe {
    std::string kind, record, attribute, value;
    qvsweep::value_form form = qvsweep::value_form::number;
    // False for attributes whose value the record does not write back: such a
    // group is judged by whether it is refused, not by what the record says.
    bool written = true;
    // A list that mixes names: the page's first name with `odd`, a name of
    // another kind's row or a misspelling of the first (`misspelled`).
    std::string odd;
    bool misspelled = false;
    std::string shown() const;  // "cipherkey of 16 bytes (0001...)", "snlen=7"
};

struct group {
    probe p;
    std::string dir;
    std::string packets = "2";
    // The generator input of one seed: general, stream, protocol and security elements.
    std::string body(uint64_t seed) const;
    std::string title() const;  // "WIFI cipherkey of 16 bytes (...), ENCAP"
};

// What one seed of a group got:
//   T  generated, the record writes the value as given;
//   L  generated, the record does not write it as given, and one line on
//      standard error names the attribute (also: written as given, every
//      packet an error status, and a line names the attribute);
//   R  refused, the refusal naming the attribute;
//   X  anything else (text says what).
struct seed_result {
    char letter = 'X';
    bool drawn = false;  // the text names a drawn algorithm: "... (drawn)"
    std::string text;    // the refusal, the line naming the attribute, or what went wrong
    std::string stream;  // generated seeds: the stream element of the generated file
};

// A value a text names as if the user had given it: the first `name=value`
// of one of `attributes` other than `given`, not followed by " (drawn)"; ""
// when there is none.
std::string not_given(const std::string& text, const std::string& given,
                      const std::vector<std::string>& attributes);

// The rule over one group's seeds: "" when it holds, else why not.
std::string broken(const std::vector<seed_result>& seeds);

// What a list that mixes names must get, from what its names got given
// alone (`alone`: the odd name's seeds, or the first name's for a
// misspelling): with a name refused alone at every seed, refused at every
// seed naming it; with a misspelling of a name taken alone at every seed,
// taken at every seed (the name drawn from it kept, or the drawn value with a
// line naming the misspelling). "" when it holds or `alone` fixes nothing.
std::string list_outcome_missed(const probe& p, const std::vector<seed_result>& seeds,
                                const std::vector<seed_result>& alone);

// A value named as if the user had given it: the first `name=value` in
// `text` of one of the kind's `attributes` that is not among `given` and not
// marked " (drawn)"; "" when there is none.
std::string not_given(const std::string& text, const std::vector<std::string>& given,
                      const std::vector<std::string>& attributes);

// Classifies one generation of `p`: its generator error code, standard error
// and generated file (empty when refused). `attributes` are the names of the
// kind's attributes, for telling a value the user did not give.
seed_result classify(const probe& p, uint32_t errcode, const std::string& err, const std::string& file,
                     const std::vector<std::string>& attributes);

struct group_result {
    group g;
    std::vector<uint64_t> seeds;
    std::vector<seed_result> per_seed;
    bool replayed = false;  // one of its taken seeds was replayed from memory and from its file
    std::string replay;     // that seed did not replay PASSED: why; else ""
    std::string missed;     // a mixed list: list_outcome_missed's text
    std::string letters() const;
    // "" when the group holds; else a report that reads like a bug report,
    // ending with the one-line reproducer.
    std::string failure() const;
};

// The kinds the property covers, in page order. The public-key and
// hash-based kinds make key pairs or trees per stream (RSA: a second a
// 2048-bit pair): of them only RSA's bitsize is probed, at 1024 bits and at a
// size no key is made with.
std::vector<std::string> kinds(const qvsweep::drawer& d);
// The groups of one kind (of one attribute when `attribute` is not empty).
std::vector<group> groups(const qvsweep::drawer& d, const std::string& kind,
                          const std::string& attribute = "");

struct options {
    std::vector<uint64_t> seeds;  // 1..16 when empty
    bool replay = true;           // replay one taken seed per attribute from memory and from its file
    std::string attribute;        // only this attribute's groups when not empty
};

// Runs every group of `kind`: each seed generated into a file, every
// generated stream judged by record_sizes.py at once, one taken seed per
// attribute replayed.
std::vector<group_result> run_kind(const qvsweep::drawer& d, const std::string& kind, const options& o);

// The lines a judge run prints, by stream name: what record_sizes.py says of
// the streams of `file` (a generated file's text, streams named by the
// caller). Empty text for a stream means no disagreement. A judge that could
// not run is reported under the name "".
std::map<std::string, std::string> judged_records(const std::string& file);

}  // namespace qvgiven
