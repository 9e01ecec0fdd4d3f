// The field-list machinery on a small record of its own: which entries the
// setters serve, whatever the order in which an entry's modifiers are given.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "qrecord_fields.h"
#include "stderr_capture.h"

namespace Quorvex {
namespace {

class probe : public qsecass {
public:
    static const auto& fields() {
        static const auto list = make_record_fields<probe>(
            report_field_line,
            std::make_tuple(field_access<uint32_t>{"get uint32_t : ", "set uint32_t : ", 0}),
            std::make_tuple(field(SPI, &probe::plain, "plain"),
                            // Read-only and a setter's own rule, in both orders: read-only either way.
                            field(SEQNUM, &probe::ro_then_stores, "a").ro().stores(&probe::doubled_into_a),
                            field(EXTSEQNUM, &probe::stores_then_ro, "b").stores(&probe::doubled_into_b).ro(),
                            // A derived value is settable through a rule of its own, and only through one.
                            derived(ARLEN, &probe::sum, "sum").stores(&probe::split_sum),
                            derived(ICVLEN, &probe::sum)));
        return list;
    }
    void to_xml(tinyxml2::XMLPrinter& printer, direction_t) override {
        fields().write_element(printer, "probe", *this);
    }
    std::vector<field_view> field_views() const override { return fields().views(*this); }

    uint32_t plain = 1;
    uint32_t ro_then_stores = 2;
    uint32_t stores_then_ro = 3;
    uint32_t low = 4;
    uint32_t high = 5;

private:
    static void doubled_into_a(probe& r, uint32_t v) { r.ro_then_stores = 2 * v; }
    static void doubled_into_b(probe& r, uint32_t v) { r.stores_then_ro = 2 * v; }
    static uint32_t sum(const probe& r) { return r.low + r.high; }
    static void split_sum(probe& r, uint32_t v) {
        r.low = v / 2;
        r.high = v - v / 2;
    }
};

TEST(RecordFields, ReadOnlyWinsOverOwnSetterInEitherOrder) {
    struct row {
        field_t field;
        uint32_t after;  // what the getter answers after setting 40
        bool refused;    // the setter printed the unknown-field line
    };
    const row rows[] = {
        {SPI, 40, false}, {SEQNUM, 2, true}, {EXTSEQNUM, 3, true}, {ARLEN, 40, false}, {ICVLEN, 9, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(field_name(r.field));
        probe p;
        const std::string said =
            qvtest::stderr_of([&] { probe::fields().set<uint32_t>(p, r.field, uint32_t{40}); });
        EXPECT_EQ(said, r.refused ? "set uint32_t : " + field_name(r.field) + "\n" : "");
        EXPECT_EQ(probe::fields().get<uint32_t>(p, r.field), r.after);
    }
}

// Every entry's modifiers leave its attribute as declared: the written ones in
// order, the unwritten derived value left out.
TEST(RecordFields, ModifiersKeepTheWrittenAttributes) {
    probe p;
    std::string written;
    for (const field_view& v : p.field_views()) written += std::string(v.xml) + "=" + v.text + " ";
    EXPECT_EQ(written, "plain=1 a=2 b=3 sum=9 ");
}

}  // namespace
}  // namespace Quorvex
