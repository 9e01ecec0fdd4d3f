// The ECDSA key record over binary fields on its own unit.
#include "ecdsa_record_unit.h"
#include "qecdsaf2msa.h"

TEST(EcdsaF2mRecord, CurvesKeysAndCopiesOnItsOwnUnit) {
    qvtest::check_ecdsa_record<Quorvex::qecdsaf2msa, CryptoPP::EC2N>("ecdsaf2msa",
                                                                     CryptoPP::ASN1::secp256r1());
}
