// Packets: array hand-over, field tables and unknown-field lines.
#include "qpacket.h"

#include <iostream>
#include <type_traits>
#include <utility>

#include "qsecass.h"  // field_slots, field_name

namespace Quorvex {

qpacket::qpacket(std::string stream, std::string name, std::string previous, bytes_ptr& input,
                 uint32_t status)
    : stream(std::move(stream)),
      name(std::move(name)),
      previous(std::move(previous)),
      input(std::move(input)),
      status(status) {}

qpacket::qpacket(std::string stream, std::string name, std::string previous, bytes_ptr& input,
                 bytes_ptr& expect, uint32_t outlen, uint32_t status)
    : stream(std::move(stream)),
      name(std::move(name)),
      previous(std::move(previous)),
      input(std::move(input)),
      expect(std::move(expect)),
      outlen(outlen),
      status(status) {}

namespace {

void unknown(const char* method, field_t field) {
    std::cerr << std::string("In qpacket::") + method + ", unknown field requested : " + field_name(field) +
                     "\n";
}

// The byte-count fields and the array each one counts.
field_t counted_array(field_t field) {
    switch (field) {
        case INLEN:
            return INPUT;
        case OUTPUTLEN:
            return OUTPUT;
        case EXPLEN:
            return EXPECT;
        default:
            return field;
    }
}

}  // namespace

qpacket::bytes_ptr* qpacket::array_of(field_t field) {
    switch (field) {
        case INPUT:
            return &input;
        case OUTPUT:
            return &output;
        case EXPECT:
            return &expect;
        default:
            return nullptr;
    }
}

void qpacket::exchange(field_t field, bytes_ptr& array, const char* method) {
    if (bytes_ptr* held = array_of(field))
        held->swap(array);
    else
        unknown(method, field);
}

void qpacket::set_data(field_t field, bytes_ptr& array) { exchange(field, array, "set_data()"); }
void qpacket::get_data(field_t field, bytes_ptr& array) { exchange(field, array, "get_data()"); }

// Per value type: the stored fields it reaches, its name in the unknown-field lines.
#define QV_PACKET_ACCESS(T, TEXT, ...)                                  \
    template <>                                                         \
    struct qpacket::access<T> {                                         \
        static constexpr const char* get_text = "get_field<" TEXT ">";  \
        static constexpr const char* set_text = "set_field<" TEXT ">";  \
        static const field_slots<qpacket, T>& slots() {                 \
            static const field_slots<qpacket, T> table = {__VA_ARGS__}; \
            return table;                                               \
        }                                                               \
    };
QV_PACKET_ACCESS(std::string, "std::string", {STREAM, &qpacket::stream}, {NAME, &qpacket::name},
                 {PREVIOUS, &qpacket::previous})
QV_PACKET_ACCESS(uint64_t, "uint64_t", {OUTADDR, &qpacket::outaddr})
QV_PACKET_ACCESS(uint32_t, "uint32_t", {OUTLEN, &qpacket::outlen}, {STATUS, &qpacket::status})
#undef QV_PACKET_ACCESS

template <typename T>
T qpacket::get_field(field_t field) {
    if (const T* p = access<T>::slots().find(*this, field)) return *p;
    if constexpr (std::is_same_v<T, uint32_t>) {
        const field_t counted = counted_array(field);
        if (counted != field) {
            const bytes_ptr* array = array_of(counted);
            return *array ? (*array)->get_size() : 0;
        }
    }
    unknown(access<T>::get_text, field);
    return T();
}

template <typename T>
void qpacket::set_field(field_t field, T value) {
    if (T* p = access<T>::slots().find(*this, field))
        *p = value;
    else
        unknown(access<T>::set_text, field);
}

template std::string qpacket::get_field<std::string>(field_t);
template uint64_t qpacket::get_field<uint64_t>(field_t);
template uint32_t qpacket::get_field<uint32_t>(field_t);
template void qpacket::set_field<uint64_t>(field_t, uint64_t);
template void qpacket::set_field<uint32_t>(field_t, uint32_t);

}  // namespace Quorvex
