// Anti-replay frame of the engines that keep a window (IPsec, MACsec, and the
// link, media and TLS engines after them): the window built on the engine's
// record, the injected test condition of the sending side, and the
// check-then-commit of the receiving side.
//
// An engine holds one qwindow next to its record:
//
//   window = qwindow<uint32_t, uint32_t>::on_record(rand, MACSEC, *sa, {PN, XPN, ARLEN, ARWIN}, usext);
//
//   // sending side, where the packet is numbered
//   if (window->draws()) {
//       const auto c = window->inject(conditions, pn, xpn, "qmacsec::encap_packet()");
//       number = c.number;                       // pn + c.step, wrapped at the width
//       if (c.error) status = make_status(MACSEC, c.error, SITE_REPLAY);
//   }
//
//   // receiving side, once the packet's number is known
//   uint32_t x = record_extension;
//   if (const uint32_t r = window->check(number, x)) { refuse with error type r }
//   ... verify the tag; a forged packet returns here, nothing moved ...
//   window->commit(number, x);
//   sa->set_field<qarray<uint8_t>>(ARWIN, window->bitmap());
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qarray.h"
#include "qrand.h"
#include "qreplay.h"
#include "qtypes.h"

namespace Quorvex {

// The record fields that hold a window: the sequence number, its extension
// (the same field again where there is none), the width in bits and the bitmap.
struct window_fields {
    field_t number;
    field_t extension;
    field_t bits;
    field_t bitmap;
};

template <typename T1, typename T2>
class qwindow {
public:
    // The sending side's number for one drawn condition.
    struct injected {
        replay_t condition;  // the drawn name; NORMAL for a word that is no replay_t name
        int32_t step;        // signed step from the caller's number
        T1 number;           // the caller's number plus step, wrapped at the number's width
        T2 extension;        // the window's extension after the step: the new number's when the
                             // window recorded it, else that of the window's top
        uint32_t error;      // error type a receiver holding the same window reports (0 accepted)
    };

    // A window of `bits` bits whose top is number/extension. An empty bitmap
    // gives a fresh window (only the top received; none at all for 0 bits).
    qwindow(const std::shared_ptr<qrand>& rand, protocol_t protocol, T1 number, T2 extension, bool extended,
            uint32_t bits, const qarray<uint8_t>& bitmap);

    // The window over a record's fields; a fresh window's bitmap is written back
    // into the record's bitmap field at once.
    template <class Rec>
    static std::shared_ptr<qwindow> on_record(const std::shared_ptr<qrand>& rand, protocol_t protocol,
                                              Rec& record, const window_fields& fields, bool extended) {
        const qarray<uint8_t> bitmap = record.template get_field<qarray<uint8_t>>(fields.bitmap);
        auto w = std::make_shared<qwindow>(rand, protocol, record.template get_field<T1>(fields.number),
                                           record.template get_field<T2>(fields.extension), extended,
                                           record.template get_field<uint32_t>(fields.bits), bitmap);
        if (bitmap.empty()) record.template set_field<qarray<uint8_t>>(fields.bitmap, w->bitmap());
        return w;
    }

    // Whether the sending side draws a condition: the window has bits.
    bool draws() const { return replay.arlen != 0; }

    // Draws one name from the colon-separated list (a single name draws no
    // random number), moves the number by the window's step for it, and tells
    // what a receiver that saw the same packets reports for the new number.
    // An unknown name is numbered as NORMAL with one line on standard error
    // naming `who`.
    injected inject(const std::string& conditions, T1 number, T2 extension, const char* who);

    // Receiving side. check: the verdict for a received number (0 accepted,
    // else the error type 1..4, or 5 for a form the window refuses), the window
    // unchanged; with the extension in use, `extension` comes back as the
    // received number's. commit: records a number check accepted; call it only
    // once the packet's tag has verified.
    uint32_t check(T1 number, T2& extension) const;
    void commit(T1 number, T2 extension);

    // The bitmap to store in the record's bitmap field.
    const qarray<uint8_t>& bitmap() const { return replay.arwin; }
    // The window's top and its extension.
    T1 top() const { return replay.seqnum; }
    T2 top_extension() const { return replay.extnum; }

private:
    qreplay<T1, T2> replay;
};

extern template class qwindow<uint32_t, uint32_t>;
extern template class qwindow<uint16_t, uint32_t>;
extern template class qwindow<uint64_t, uint16_t>;
extern template class qwindow<uint64_t, uint64_t>;

}  // namespace Quorvex
