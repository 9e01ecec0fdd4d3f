// The key mode of a public-key or hash-based record: what the records of those
// kinds share besides qsecass, apart from their engines (qsignature.h).
//
//   if (qkeyrecord* keyed = keyrecord_of(record)) keyed->set_key_mode(PKIVERIFY);
#pragma once

#include <memory>

#include "qsecass.h"
#include "qtypes.h"

namespace Quorvex {

// The key mode of a public-key or hash-based record (its MODE field).
class qkeyrecord {
public:
    virtual ~qkeyrecord() = default;
    virtual keymode_t key_mode() = 0;
    virtual void set_key_mode(keymode_t mode) = 0;
};

inline qkeyrecord* keyrecord_of(const std::shared_ptr<qsecass>& record) {
    return dynamic_cast<qkeyrecord*>(record.get());
}

}  // namespace Quorvex
