// Flows: field tables, unknown-field lines and the get_security refusal.
#include "qstream.h"

#include <cxxabi.h>

#include <cstdlib>
#include <iostream>
#include <utility>

#include "qfield_table.h"

namespace Quorvex {

// The other two constructors delegate here with nullptr for the security record or the engine.
qstream::qstream(std::string name, direction_t direction, protocol_t protocol, bool postprocess,
                 std::shared_ptr<qsecass> security, std::shared_ptr<qprotocol> engine)
    : name(std::move(name)),
      direction(direction),
      protocol(protocol),
      postprocess(postprocess),
      security(std::move(security)),
      engine(std::move(engine)) {}

qstream::qstream(std::string name, direction_t direction, protocol_t protocol, bool postprocess,
                 std::shared_ptr<qsecass> security)
    : qstream(std::move(name), direction, protocol, postprocess, std::move(security), nullptr) {}

qstream::qstream(std::string name, direction_t direction, protocol_t protocol, bool postprocess,
                 std::shared_ptr<qprotocol> engine)
    : qstream(std::move(name), direction, protocol, postprocess, nullptr, std::move(engine)) {}

namespace {

// Builds the whole line as one string so it reaches std::cerr in a single insertion.
void report(const char* text, field_t field) { std::cerr << std::string(text) + field_name(field) + "\n"; }

}  // namespace

// Per value type: the fields it reaches, the texts of its unknown-field lines
// and the getter's fallback.
#define QV_STREAM_ACCESS(T, TEXT, FALLBACK, ...)                                               \
    template <>                                                                                \
    struct qstream::access<T> {                                                                \
        using table_t = field_table<qstream, T>;                                               \
        static const table_t& table() {                                                        \
            static const table_t t(                                                            \
                {__VA_ARGS__}, "In qstream::get_field<" TEXT ">() unknown field requested : ", \
                "In qstream::set_field<" TEXT ">() unknown field requested : ", FALLBACK);     \
            return t;                                                                          \
        }                                                                                      \
    };
// NAME, DIRECTION and TYPE are read-only, while STREAMSIZE, POSTPROCESS and SETUP are writable.
// Each field id is reachable only through the value type whose table lists it.
QV_STREAM_ACCESS(std::string, "std::string", std::string(), table_t::ro(NAME, &qstream::name))
QV_STREAM_ACCESS(uint32_t, "unsigned int", 0, table_t::rw(STREAMSIZE, &qstream::streamsize))
QV_STREAM_ACCESS(direction_t, "direction_t", ENCAP, table_t::ro(DIRECTION, &qstream::direction))
QV_STREAM_ACCESS(protocol_t, "protocol_t", NOPROTO, table_t::ro(TYPE, &qstream::protocol))
QV_STREAM_ACCESS(bool, "bool", false, table_t::rw(POSTPROCESS, &qstream::postprocess),
                 table_t::rw(SETUP, &qstream::setup))
#undef QV_STREAM_ACCESS

template <typename T>
T qstream::get_field(field_t field) {
    // An id missing from T's table is reported through report with the get text plus the field
    // name.
    return access<T>::table().get(*this, field, report);
}

template <typename T>
void qstream::set_field(field_t field, T value) {
    access<T>::table().set(*this, field, value, report);
}

// These are the only instantiations made here. Setters exist only for uint32_t and bool, the two
// types whose tables hold writable fields.
template std::string qstream::get_field<std::string>(field_t);
template uint32_t qstream::get_field<uint32_t>(field_t);
template direction_t qstream::get_field<direction_t>(field_t);
template protocol_t qstream::get_field<protocol_t>(field_t);
template bool qstream::get_field<bool>(field_t);
template void qstream::set_field<uint32_t>(field_t, uint32_t);
template void qstream::set_field<bool>(field_t, bool);

namespace {

// The requested record's class name without the namespace, for the refusal line.
std::string class_name(const std::type_info& type) {
    // A non-zero status or a null result falls back to the mangled name. The buffer comes from
    // malloc, so it is released with free, which also accepts the null result.
    int status = 0;
    char* plain = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string text = (status == 0 && plain) ? plain : type.name();
    std::free(plain);
    const std::string ns = "Quorvex::";
    // For example, "Quorvex::qipsecsa" becomes "qipsecsa"; names outside the namespace stay as
    // they are.
    if (text.compare(0, ns.size(), ns) == 0) text.erase(0, ns.size());
    return text;
}

}  // namespace

// Separates two cases: no record at all, or a record whose type is not the requested one. The line
// names both the class and the stream.
void qstream::no_security(const std::type_info& requested) const {
    std::cerr << "In qstream::get_security<" + class_name(requested) + ">() " +
                     (security ? "record of another type held" : "no record held") + ", stream : " + name +
                     "\n";
}

}  // namespace Quorvex
