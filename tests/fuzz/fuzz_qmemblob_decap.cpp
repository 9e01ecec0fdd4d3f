// Fuzz target of memory-blob opening. The first byte chooses the receiving
// record (key sizes, and lengths that claim more than the record or the blob
// holds); the rest is the blob. Besides the checks of every engine: a refused
// blob leaves an empty output, an opened one gives data that fits inside the
// blob, and the record is never changed.
// Seeds: blobs sealed under each record.
#include <tinyxml2.h>

#include "../support/record_xml.h"
#include "qmemblob.h"
#include "qvfuzz_engine.h"

using namespace Quorvex;

namespace {

struct config {
    uint32_t keklen, keylen;              // the keys' bytes
    uint32_t keklen_field, keylen_field;  // BKEKLEN and BLOBKEYLEN as the record claims
};
const config table[] = {
    {32, 32, 32, 32},  {16, 16, 16, 16}, {24, 24, 24, 24},
    {16, 32, 16, 32},  {16, 32, 40, 32},  // BKEKLEN above the key
    {32, 32, 32, 200},                    // BLOBKEYLEN beyond most blobs
    {32, 48, 32, 48},                     // a blob key AES refuses
    {20, 32, 20, 32},                     // a BKEK AES refuses
};
constexpr std::size_t kConfigs = sizeof table / sizeof table[0];

std::shared_ptr<qmemblobsa> record_for(uint8_t choice) {
    const config& c = table[choice % kConfigs];
    const qarray<uint8_t> kek = qvfuzz::pattern(c.keklen, 0x21), key = qvfuzz::pattern(c.keylen, 0x5A);
    auto sa = std::make_shared<qmemblobsa>(DECAP, kek.get_ptr(), c.keklen, key.get_ptr(), c.keylen);
    sa->set_field<uint32_t>(BKEKLEN, c.keklen_field);
    sa->set_field<uint32_t>(BLOBKEYLEN, c.keylen_field);
    return sa;
}

}  // namespace

namespace qvfuzz {

std::vector<input> seeds() {
    return seeds_by_choice(kConfigs, {0, 1, 16, 45, 256}, [](uint8_t c, uint32_t n) {
        auto rand = std::make_shared<qrand>(c + 1);
        auto sa = record_for(c);
        qmemblob engine(rand, sa);
        return encap(engine, pattern(n));
    });
}

}  // namespace qvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto rand = std::make_shared<qrand>(1);
    auto sa = record_for(data[0]);
    const std::string before = qvtest::xml_of(*sa, DECAP);
    qmemblob engine(rand, sa);
    uint32_t status = 0;
    const qarray<uint8_t> plain = qvfuzz::decap_checked(engine, BLOB, data + 1, size - 1, &status);
    if (status != 0) qvfuzz::require(plain.empty(), "a refused blob left output");
    if (status == 0)
        qvfuzz::require(plain.get_size() + sa->get_field<uint32_t>(BLOBKEYLEN) + 16 + 1 + 8 <= size - 1,
                        "opened data does not fit inside its blob");
    qvfuzz::require(qvtest::xml_of(*sa, DECAP) == before, "opening changed the record");
    return 0;
}
