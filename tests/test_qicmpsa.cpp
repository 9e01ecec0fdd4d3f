// ICMP record: defaults and their XML, the code field's two names, refusals of
// fields outside a type, address byte order and copies.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hex.h"
#include "qicmpsa.h"
#include "record_xml.h"
#include "stderr_capture.h"

using namespace Quorvex;
using qvtest::hex;
using qvtest::xml_of;

namespace {

using bytes = qarray<uint8_t>;

}  // namespace

TEST(IcmpRecord, DefaultsAndXml) {
    qicmpsa sa;
    // A new record reads DECAP until a direction is written into it.
    EXPECT_EQ(sa.get_field<direction_t>(DIRECTION), DECAP);  // until written
    // xml_of passes ENCAP, which gets stored in the record, as the check after it confirms.
    EXPECT_EQ(xml_of(sa, ENCAP),
              "<security name=\"icmpsa\" dir=\"ENCAP\" ver=\"ICMP\" msg=\"TIMEXCEED\" code=\"TTLEXPIRE\" "
              "dsecn=\"0\" ttl=\"255\" flags=\"0\" fragoff=\"0\" id=\"65535\" label=\"4294967295\" "
              "src=\"BBBBBBBB\" dst=\"EEEEEEEE\"/>\n");
    EXPECT_EQ(sa.get_field<direction_t>(DIRECTION), ENCAP);
}

TEST(IcmpRecord, XmlOfAnIpv6Record) {
    qicmpsa sa([&] {
        qicmpsa::params p;
        p.version = ICMPV6;
        p.message = ECHORQSTV6;
        p.code = NOPORT;
        p.dsecn = 0xB8;
        p.ttl = 64;
        p.flags = 2;
        p.fragoff = 0x1FFF;
        p.id = 7;
        p.label = 0xABCDE;
        p.source = hex("20010DB8000000000000000000000001");
        p.destination = hex("FE800000000000000000000000000002");
        return p;
    }());
    // Numbers are printed in decimal, so 0xB8 shows as 184, 0x1FFF as 8191 and 0xABCDE as 703710.
    // Flags and fragment offset appear even for an IPv6 record, and addresses are printed as
    // uppercase hex.
    EXPECT_EQ(xml_of(sa, DECAP),
              "<security name=\"icmpsa\" dir=\"DECAP\" ver=\"ICMPV6\" msg=\"ECHORQSTV6\" code=\"NOPORT\" "
              "dsecn=\"184\" ttl=\"64\" flags=\"2\" fragoff=\"8191\" id=\"7\" label=\"703710\" "
              "src=\"20010DB8000000000000000000000001\" dst=\"FE800000000000000000000000000002\"/>\n");
}

TEST(IcmpRecord, CodeHasTwoNames) {
    qicmpsa sa;
    // ICMPCODE and CODE both reach the same stored code, since writing either name can be read
    // back through the other.
    sa.set_field<icmpcode_t>(ICMPCODE, NOPORT);
    EXPECT_EQ(sa.get_field<icmpcode_t>(CODE), NOPORT);
    sa.set_field<icmpcode_t>(CODE, NOHOST);
    EXPECT_EQ(sa.get_field<icmpcode_t>(ICMPCODE), NOHOST);
}

TEST(IcmpRecord, FieldsOutsideATypeAreRefused) {
    qicmpsa sa;
    struct row {
        std::function<void()> call;
        std::string line;
    };
    // Each row asks for a field under a type it does not belong to. The call has to print exactly
    // one line naming the method, the type and the field, and return the value the row expects.
    const std::vector<row> rows = {
        {[&] { EXPECT_EQ(sa.get_field<icmpmsg_t>(CODE), TIMEXCEED); },
         "In qicmpsa::get_field(field_t), unknown icmpmsg_t field requested : CODE\n"},
        {[&] { EXPECT_EQ(sa.get_field<direction_t>(VERSION), ENCAP); },
         "In qicmpsa::get_field(field_t), unknown direction_t field requested : VERSION\n"},
        {[&] { EXPECT_EQ(sa.get_field<iana_t>(MESSAGE), ICMP); },
         "In qicmpsa::get_field(field_t), unknown iana_t field requested : MESSAGE\n"},
        {[&] { EXPECT_EQ(sa.get_field<icmpcode_t>(MESSAGE), TTLEXPIRE); },
         "In qicmpsa::get_field(field_t), unknown icmpcode_t field requested : MESSAGE\n"},
        {[&] { EXPECT_EQ(sa.get_field<uint8_t>(ID), 0); },
         "In qicmpsa::get_field(field_t), unknown uint8_t field requested : ID\n"},
        {[&] { EXPECT_EQ(sa.get_field<uint16_t>(LABEL), 0); },
         "In qicmpsa::get_field(field_t), unknown uint16_t field requested : LABEL\n"},
        {[&] { EXPECT_EQ(sa.get_field<uint32_t>(TTLHOP), 0u); },
         "In qicmpsa::get_field(field_t), unknown uint32_t field requested : TTLHOP\n"},
        {[&] { EXPECT_TRUE(sa.get_field<bytes>(LABEL).empty()); },
         "In qicmpsa::get_field(field_t), unknown qarray<uint8_t> field requested : LABEL\n"},
        {[&] { sa.set_field<direction_t>(CODE, ENCAP); },
         "In qicmpsa::set_field(field, direction_t), unknown field requested : CODE\n"},
        {[&] { sa.set_field<iana_t>(CODE, TCP); },
         "In qicmpsa::set_field(field, iana_t), unknown field requested : CODE\n"},
        {[&] { sa.set_field<icmpmsg_t>(CODE, PKTBIG); },
         "In qicmpsa::set_field(field, icmpmsg_t), unknown field requested : CODE\n"},
        {[&] { sa.set_field<icmpcode_t>(MESSAGE, NOPORT); },
         "In qicmpsa::set_field(field, icmpcode_t), unknown field requested : MESSAGE\n"},
        {[&] { sa.set_field<uint8_t>(ID, 1); },
         "In qicmpsa::set_field(field, uint8_t), unknown field requested : ID\n"},
        {[&] { sa.set_field<uint16_t>(TTLHOP, 1); },
         "In qicmpsa::set_field(field, uint16_t), unknown field requested : TTLHOP\n"},
        {[&] { sa.set_field<uint32_t>(ID, 1); },
         "In qicmpsa::set_field(field, uint32_t), unknown field requested : ID\n"},
        {[&] { sa.set_field<bytes>(LABEL, hex("01")); },
         "In qicmpsa::set_field(field, qarray<uint8_t>), unknown field requested : LABEL\n"},
    };
    for (const row& r : rows) {
        // Collects everything the call writes to stderr so it can be compared whole with the
        // expected line.
        const std::string err = qvtest::stderr_of([&] { r.call(); });
        EXPECT_EQ(err, r.line);
    }
    // The refused setters changed nothing.
    qicmpsa fresh;
    // Both records are printed with ENCAP, so they can differ only in the fields the refused
    // setters would have changed.
    EXPECT_EQ(xml_of(sa, ENCAP), xml_of(fresh, ENCAP));
}

TEST(IcmpRecord, AddressByteOrder) {
    bytes little = hex("0A000001");
    little.set_endian(LITTLE);
    // The full constructor converts to the big-endian tag: bytes reversed.
    qicmpsa sa([&] {
        qicmpsa::params p;
        p.direction = ENCAP;
        p.message = ECHORQST;
        p.code = ECHORPLY;
        p.ttl = 64;
        p.id = 1;
        p.label = 0;
        p.source = little;
        p.destination = hex("C0000201");
        return p;
    }());
    bytes got = sa.get_field<bytes>(SOURCE);
    // The four bytes of 0A000001 come back reversed and tagged BIG.
    EXPECT_EQ(got, hex("0100000A"));
    EXPECT_EQ(got.get_endian(), BIG);
    // The setter keeps bytes and tag; the getter hands out the bytes tagged BIG.
    sa.set_field<bytes>(SOURCE, little);
    got = sa.get_field<bytes>(SOURCE);
    // The setter stores the bytes unchanged, and the getter hands them out in their original order
    // but tagged BIG.
    EXPECT_EQ(got, hex("0A000001"));
    EXPECT_EQ(got.get_endian(), BIG);
    // A copy takes the bytes as the getter hands them out.
    qicmpsa copy(sa);
    got = copy.get_field<bytes>(SOURCE);
    // The copy holds the getter's bytes, not the reversed ones, so its result matches the
    // source's.
    EXPECT_EQ(got, hex("0A000001"));
    EXPECT_EQ(got.get_endian(), BIG);
}

TEST(IcmpRecord, CopiesHoldEveryMember) {
    auto src = std::make_shared<qicmpsa>([&] {
        qicmpsa::params p;
        p.direction = ENCAP;
        p.version = ICMPV6;
        p.message = PKTBIG;
        p.code = NOPORT;
        p.dsecn = 1;
        p.ttl = 2;
        p.flags = 3;
        p.fragoff = 4;
        p.id = 5;
        p.label = 6;
        p.source = hex("20010DB8000000000000000000000001");
        p.destination = hex("20010DB8000000000000000000000002");
        return p;
    }());
    qicmpsa by_ref(*src);
    // Copies from a reference and from a shared pointer have to agree on every member.
    qicmpsa by_ptr(src);
    for (qicmpsa* c : {&by_ref, &by_ptr}) {
        // The direction is checked before the XML, because xml_of writes DECAP into both records.
        EXPECT_EQ(c->get_field<direction_t>(DIRECTION), ENCAP);
        EXPECT_EQ(xml_of(*c, DECAP), xml_of(*src, DECAP));
        EXPECT_EQ(c->get_field<bytes>(DESTINATION), hex("20010DB8000000000000000000000002"));
    }
}
