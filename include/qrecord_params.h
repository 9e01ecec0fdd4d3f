// Records built by name. A record whose full constructor would take many values
// keeps them in a plain struct `<record>_params` (named members with their
// defaults) that it inherits privately, and its full constructor takes that
// struct: a caller fills the members it means by name, the rest keep their
// defaults, and `record(params{})` is the default record. A field is then its
// member in the struct, its entry in the record's field list and its draw.
//
//   struct qwimaxsa_params { direction_t direction = ENCAP; ... };
//   class qwimaxsa : public qsecass, private qwimaxsa_params {
//   public:
//       using params = qwimaxsa_params;
//       explicit qwimaxsa(params p);
//       ...
//   private:
//       QV_RECORD_PARAMS_FIELDS(qwimaxsa)
//   };
//
//   QV_RECORD_PARAMS(qwimaxsa)   // in the source, before the field list
#pragma once

#include "qtypes.h"

// The field list's `field(ID, &q::member, "xml")` in a record with a parameter
// struct: a member of the struct is named as the record's own (the pointer to a
// member of the private base converts only inside the record), a member the
// record holds itself as before. Without `xml` the field is not written, as with
// the plain `field`.
#define QV_RECORD_PARAMS_FIELDS(CLASS)                                         \
    template <class M>                                                         \
    static auto field(field_t id, M CLASS##_params::*member);                  \
    template <class M>                                                         \
    static auto field(field_t id, M CLASS##_params::*member, const char* xml); \
    template <class M>                                                         \
    static auto field(field_t id, M CLASS::*member);                           \
    template <class M>                                                         \
    static auto field(field_t id, M CLASS::*member, const char* xml);

// Defines them; in the record's source, where the field list is declared.
#define QV_RECORD_PARAMS(CLASS)                                                 \
    template <class M>                                                          \
    auto CLASS::field(field_t id, M CLASS##_params::*member) {                  \
        return Quorvex::field(id, static_cast<M CLASS::*>(member));             \
    }                                                                           \
    template <class M>                                                          \
    auto CLASS::field(field_t id, M CLASS##_params::*member, const char* xml) { \
        return Quorvex::field(id, static_cast<M CLASS::*>(member), xml);        \
    }                                                                           \
    template <class M>                                                          \
    auto CLASS::field(field_t id, M CLASS::*member) {                           \
        return Quorvex::field(id, member);                                      \
    }                                                                           \
    template <class M>                                                          \
    auto CLASS::field(field_t id, M CLASS::*member, const char* xml) {          \
        return Quorvex::field(id, member, xml);                                 \
    }
