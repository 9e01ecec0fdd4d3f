// Every record's copy constructors: they copy from const sources, and one given
// a null record builds the default record with one line on standard error
// rather than following the pointer.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "qconfidentsa.h"
#include "qdsasa.h"
#include "qecdsaedsa.h"
#include "qecdsaf2msa.h"
#include "qecdsafpsa.h"
#include "qicmpsa.h"
#include "qikev2sa.h"
#include "qintegritysa.h"
#include "qipsa.h"
#include "qipsecsa.h"
#include "qlmsa.h"
#include "qltesa.h"
#include "qmacsecsa.h"
#include "qmemblobsa.h"
#include "qrsasa.h"
#include "qsrtpsa.h"
#include "qtcpsa.h"
#include "qtlsa.h"
#include "qtlsa13.h"
#include "qudpsa.h"
#include "qwifisa.h"
#include "qwimaxsa.h"
#include "qxmssa.h"
#include "stderr_capture.h"

namespace Quorvex {
namespace {

// The class name as the record's own lines give it.
template <class R>
std::string class_name() {
    int status = 0;
    char* text = abi::__cxa_demangle(typeid(R).name(), nullptr, nullptr, &status);
    std::string name = status == 0 ? text : typeid(R).name();
    std::free(text);
    return name.substr(name.rfind(':') + 1);
}

// What to_xml writes, attribute by attribute.
std::vector<std::string> written(const qsecass& record) {
    std::vector<std::string> out;
    for (const field_view& v : record.field_views()) out.push_back(std::string(v.xml) + "=" + v.text);
    return out;
}

template <class R>
class RecordCopies : public ::testing::Test {};

using records =
    ::testing::Types<qipsecsa, qipsa, qudpsa, qtcpsa, qicmpsa, qconfidentsa, qintegritysa, qmacsecsa, qsrtpsa,
                     qwimaxsa, qwifisa, qmemblobsa, qtlsa, qtlsa13, qltesa, qrsasa, qdsasa, qecdsafpsa,
                     qecdsaf2msa, qecdsaedsa, qxmssa, qlmsa, qikev2sa>;
TYPED_TEST_SUITE(RecordCopies, records);

TYPED_TEST(RecordCopies, NullSourceGivesTheDefaultRecordAndOneLine) {
    const std::string name = class_name<TypeParam>();
    std::unique_ptr<TypeParam> fresh;
    qvtest::stderr_of([&] { fresh = std::make_unique<TypeParam>(); });

    const std::shared_ptr<TypeParam> none;
    std::unique_ptr<TypeParam> copy;
    const std::string said = qvtest::stderr_of([&] { copy = std::make_unique<TypeParam>(none); });

    // The line first; then whatever the default record says while it is made and copied.
    EXPECT_EQ(said.rfind("In " + name + "::" + name + "(), no record to copy from\n", 0), 0u) << said;
    EXPECT_EQ(written(*copy), written(*fresh));
}

TYPED_TEST(RecordCopies, CopiesFromConstSources) {
    static_assert(std::is_constructible_v<TypeParam, const std::shared_ptr<TypeParam>&>);
    static_assert(std::is_constructible_v<TypeParam, const TypeParam&>);
    std::shared_ptr<const TypeParam> source;
    qvtest::stderr_of([&] { source = std::make_shared<TypeParam>(); });
    const std::shared_ptr<TypeParam> held = std::const_pointer_cast<TypeParam>(source);
    std::unique_ptr<TypeParam> by_pointer, by_reference;
    qvtest::stderr_of([&] {
        by_pointer = std::make_unique<TypeParam>(held);
        by_reference = std::make_unique<TypeParam>(*source);
    });
    EXPECT_EQ(written(*by_pointer), written(*source));
    EXPECT_EQ(written(*by_reference), written(*source));
}

}  // namespace
}  // namespace Quorvex
