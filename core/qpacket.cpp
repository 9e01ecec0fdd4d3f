// Packets: array hand-over, field tables and unknown-field lines.
#include "qpacket.h"

#include <iostream>
#include <utility>

#include "qfield_table.h"

namespace Quorvex {

// Takes over the caller's input array by move; output and expect keep their defaults.
qpacket::qpacket(std::string stream, std::string name, std::string previous, bytes_ptr& input,
                 uint32_t status)
    : stream(std::move(stream)),
      name(std::move(name)),
      previous(std::move(previous)),
      input(std::move(input)),
      status(status) {}

// Like the constructor above, but the caller's expect array is moved in too, and outlen is set.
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

// Writes the text followed by the field's name on std::cerr, as one string, so each unknown-field
// line goes out in one piece.
void report(const char* text, field_t field) { std::cerr << std::string(text) + field_name(field) + "\n"; }

// Byte count of an array, with 0 for an empty pointer; a packet built without expect reports
// EXPLEN 0.
uint32_t count(const qpacket::bytes_ptr& array) { return array ? array->get_size() : 0; }

}  // namespace

// Only the three array fields have storage here; any other field gives nullptr, which exchange
// reports.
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

// A swap, not a copy: set_data leaves the packet's previous array in the caller's variable, and
// get_data leaves the caller's array in the packet. For an unknown field nothing is swapped and
// only the refusal line is written.
void qpacket::exchange(field_t field, bytes_ptr& array, const char* refusal) {
    if (bytes_ptr* held = array_of(field))
        held->swap(array);
    else
        report(refusal, field);
}

void qpacket::set_data(field_t field, bytes_ptr& array) {
    exchange(field, array, "In qpacket::set_data(), unknown field requested : ");
}
void qpacket::get_data(field_t field, bytes_ptr& array) {
    exchange(field, array, "In qpacket::get_data(), unknown field requested : ");
}

// Per value type: the fields it reaches (the byte counts computed from the
// arrays) and the texts of its unknown-field lines; the getters' fallback is "" or 0.
#define QV_PACKET_ACCESS(T, TEXT, ...)                                                                  \
    template <>                                                                                         \
    struct qpacket::access<T> {                                                                         \
        using table_t = field_table<qpacket, T>;                                                        \
        static const table_t& table() {                                                                 \
            static const table_t t({__VA_ARGS__},                                                       \
                                   "In qpacket::get_field<" TEXT ">, unknown field requested : ",       \
                                   "In qpacket::set_field<" TEXT ">, unknown field requested : ", T()); \
            return t;                                                                                   \
        }                                                                                               \
    };
// STREAM, NAME and PREVIOUS are registered read-only, OUTADDR, OUTLEN and STATUS read-write.
// INLEN, OUTPUTLEN and EXPLEN are computed from the arrays on each read, so they always follow the
// current arrays.
QV_PACKET_ACCESS(std::string, "std::string", table_t::ro(STREAM, &qpacket::stream),
                 table_t::ro(NAME, &qpacket::name), table_t::ro(PREVIOUS, &qpacket::previous))
QV_PACKET_ACCESS(uint64_t, "uint64_t", table_t::rw(OUTADDR, &qpacket::outaddr))
QV_PACKET_ACCESS(uint32_t, "uint32_t", table_t::rw(OUTLEN, &qpacket::outlen),
                 table_t::rw(STATUS, &qpacket::status),
                 table_t::derived(INLEN, [](const qpacket& p) { return count(p.input); }),
                 table_t::derived(OUTPUTLEN, [](const qpacket& p) { return count(p.output); }),
                 table_t::derived(EXPLEN, [](const qpacket& p) { return count(p.expect); }))
#undef QV_PACKET_ACCESS

template <typename T>
T qpacket::get_field(field_t field) {
    // The table is a function-local static, built on the first call for each T and shared
    // afterwards.
    return access<T>::table().get(*this, field, report);
}

template <typename T>
void qpacket::set_field(field_t field, T value) {
    access<T>::table().set(*this, field, value, report);
}

// Explicit instantiations for the only types other files can link against; there is no
// set_field<std::string>, so the string fields cannot be set through set_field.
template std::string qpacket::get_field<std::string>(field_t);
template uint64_t qpacket::get_field<uint64_t>(field_t);
template uint32_t qpacket::get_field<uint32_t>(field_t);
template void qpacket::set_field<uint64_t>(field_t, uint64_t);
template void qpacket::set_field<uint32_t>(field_t, uint32_t);

}  // namespace Quorvex
