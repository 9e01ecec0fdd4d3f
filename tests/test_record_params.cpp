// Records built by name: a record made from its parameter struct left at its
// defaults is the default record, attribute for attribute, so a caller that
// names only some values gets the default record's value for every other one.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "qicmpsa.h"
#include "qikev2sa.h"
#include "qipsa.h"
#include "qipsecsa.h"
#include "qltesa.h"
#include "qmacsecsa.h"
#include "qsrtpsa.h"
#include "qtcpsa.h"
#include "qtlsa.h"
#include "qtlsa13.h"
#include "qwifisa.h"
#include "qwimaxsa.h"

using namespace Quorvex;

namespace {

using written_t = std::vector<std::tuple<field_t, std::string, std::string>>;

written_t written(const qsecass& record) {
    written_t out;
    for (const field_view& v : record.field_views()) out.emplace_back(v.id, v.xml, v.text);
    return out;
}

template <class Record>
void expect_defaults_are_the_default_record(const char* name) {
    SCOPED_TRACE(name);
    const Record by_default;
    const Record from_params{typename Record::params{}};
    const written_t expected = written(by_default);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(written(from_params), expected);
}

}  // namespace

TEST(RecordParams, DefaultsAreTheDefaultRecord) {
    expect_defaults_are_the_default_record<qipsecsa>("qipsecsa");
    expect_defaults_are_the_default_record<qikev2sa>("qikev2sa");
    expect_defaults_are_the_default_record<qltesa>("qltesa");
    expect_defaults_are_the_default_record<qmacsecsa>("qmacsecsa");
    expect_defaults_are_the_default_record<qsrtpsa>("qsrtpsa");
    expect_defaults_are_the_default_record<qtlsa>("qtlsa");
    expect_defaults_are_the_default_record<qtlsa13>("qtlsa13");
    expect_defaults_are_the_default_record<qwifisa>("qwifisa");
    expect_defaults_are_the_default_record<qwimaxsa>("qwimaxsa");
    expect_defaults_are_the_default_record<qipsa>("qipsa");
    expect_defaults_are_the_default_record<qicmpsa>("qicmpsa");
    expect_defaults_are_the_default_record<qtcpsa>("qtcpsa");
}
