// The check of one ECDSA key record on its own unit (test_qecdsafpsa,
// test_qecdsaf2msa): each record links without the other and without the engine.
#pragma once

#include <crypto++/integer.h>
#include <gtest/gtest.h>

#include <memory>

#include "pk_records.h"
#include "qecdsa_record.h"

namespace qvtest {

// Every curve of the record's table keeps its name, a curve of the other
// field has none; keys made from a fixed exponent on the table's first curve
// (keys are validated when stored: a large binary curve takes seconds) are
// written, and a copy takes the hash's slot.
template <class Rec, class EC>
void check_ecdsa_record(const char* xml_name, const CryptoPP::OID& foreign) {
    using namespace Quorvex;
    for (const ecdsa_curve& c : ecdsa_family<EC>::curves) EXPECT_EQ(Rec::curve_name(c.oid()), c.name);
    EXPECT_EQ(Rec::curve_name(foreign), "unknown");

    const ecdsa_curve& c = ecdsa_family<EC>::curves[0];
    auto sa = std::make_shared<Rec>(PKISIGN, c.hash, c.oid());
    const ecdsa_slot slot = ecdsa_slot_of(c.hash);
    typename Rec::prvkey_t prv;
    prv.Initialize(c.oid(), CryptoPP::Integer(20261214));
    typename Rec::pubkey_t pub;
    prv.MakePublicKey(pub);
    sa->set_prvkey(slot, prv);
    sa->set_pubkey(slot, pub);
    EXPECT_TRUE(sa->prvkey_usable(slot));
    EXPECT_EQ(attr(*sa, "name"), xml_name);
    EXPECT_EQ(attr(*sa, "curve"), c.name);
    EXPECT_NE(attr(*sa, "prvkey"), "");
    auto copy = std::make_shared<Rec>(sa);
    EXPECT_EQ(attr(*copy, "pubkey"), attr(*sa, "pubkey"));
}

}  // namespace qvtest
