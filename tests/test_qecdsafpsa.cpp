// The ECDSA key record over prime fields on its own unit.
#include "ecdsa_record_unit.h"
#include "qecdsafpsa.h"

TEST(EcdsaFpRecord, CurvesKeysAndCopiesOnItsOwnUnit) {
    qvtest::check_ecdsa_record<Quorvex::qecdsafpsa, CryptoPP::ECP>("ecdsafpsa", CryptoPP::ASN1::sect233k1());
}
