// qring<T>: a ring of fixed-size slots in memory the ring does not own, shared
// by a producer and one or more device-side threads (and possibly a device
// outside the program, which sees only the slot memory).
//
// The ring uses N + 1 slot positions (0..N) and holds at most N entries, so the
// memory at `base` must hold (N + 1) slots: see memsize(). Every operation is a
// "try": it checks and acts under the ring's one lock and reports whether it
// stored or took an entry, so two consumers never take the same entry and a
// full ring never drops one unnoticed. No operation waits; callers that want to
// wait poll without holding anything.
#pragma once

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "qringentry.h"

namespace Quorvex {
namespace InterfaceVx {

template <typename T>
class qring : public std::exception {
public:
    static constexpr uint64_t slot_size = T::slot_size;

    // Bytes of ring memory a ring of n entries needs: n + 1 slots.
    static uint64_t memsize(uint32_t n) { return (uint64_t{n} + 1) * slot_size; }

    // base: address of slot position 0; n: entries the ring holds at once. The
    // memory is not touched. Throws std::invalid_argument for a null base or a
    // ring that would reach past the address space.
    qring(uint64_t base, uint32_t n) : base(base), entries(n), freecnt(n), rdptr(base), wrptr(base) {
        if (base == 0) throw std::invalid_argument(prefix("qring") + "ring memory at address 0");
        if (memsize(n) - 1 > std::numeric_limits<uintptr_t>::max() - base) {
            throw std::invalid_argument(prefix("qring") + "ring of " + std::to_string(n) +
                                        " entries reaches past the address space");
        }
    }

    qring(const qring&) = delete;
    qring& operator=(const qring&) = delete;
    ~qring() override = default;  // the ring memory and its contents stay

    // Stores the entry at the write position; false (nothing stored) when the
    // ring is full. Throws std::length_error for a name that does not fit a
    // slot, storing nothing.
    bool push(const T& entry) {
        std::array<uint8_t, T::slot_size> slot{};
        entry.to_slot(slot.data());  // outside the lock: it may throw and takes time
        std::lock_guard<std::mutex> hold(mtx);
        if (freecnt.load(std::memory_order_relaxed) == 0) return false;
        std::memcpy(at(wrptr), slot.data(), slot.size());
        if (wrptr + slot_size > last()) {
            wrptr = base;
            wrapped = true;
        } else {
            wrptr += slot_size;
        }
        freecnt.fetch_sub(1, std::memory_order_release);
        return true;
    }

    // Takes the oldest entry into `entry`; false when the ring is empty, with
    // `entry` reset to all zeros (an empty name). Throws std::runtime_error,
    // leaving the ring as it was, when the pointers disagree with the count.
    bool pop(T& entry) {
        std::unique_lock<std::mutex> hold(mtx);
        if (freecnt.load(std::memory_order_relaxed) == entries) {
            hold.unlock();
            entry = T();
            return false;
        }
        T taken = T::from_slot(at(rdptr));
        if (rdptr + slot_size > last()) {
            rdptr = base;
            wrapped = false;
        } else if (rdptr + slot_size > wrptr && !wrapped) {
            throw std::runtime_error(prefix("pop") + "read pointer passed write pointer");
        } else {
            rdptr += slot_size;
        }
        freecnt.fetch_add(1, std::memory_order_release);
        hold.unlock();
        entry = std::move(taken);
        return true;
    }

    // Flow ring only: finds the flow of that name and copies it into `entry`
    // without removing it; the search starts at the read position (where the
    // last search ended), visits every slot position once in ring order and
    // leaves the read position on the flow found. False, with the ring
    // unchanged, when no slot holds the name (or the name could not be in a
    // slot at all).
    bool pop(const std::string& name, T& entry) {
        static_assert(std::is_same<T, ringflow>::value, "pop by name is for the flow ring");
        if (name.empty() || !ring_name_fits(name)) return false;
        std::lock_guard<std::mutex> hold(mtx);
        const uint64_t start = rdptr;
        const bool start_wrapped = wrapped;
        for (uint64_t visited = 0; visited <= entries; ++visited) {
            const uint8_t* slot = at(rdptr);
            const uint8_t* field = slot + 12;
            if (std::memcmp(field, name.data(), name.size()) == 0 && field[name.size()] == 0) {
                entry = T::from_slot(slot);
                return true;
            }
            if (rdptr + slot_size > last()) {
                rdptr = base;
                wrapped = false;
            } else {
                rdptr += slot_size;
            }
        }
        rdptr = start;
        wrapped = start_wrapped;
        return false;
    }

    // Flow ring only: copies into `entry` the flow whose descriptor lives at
    // `addr` (the slot's address field), newest entry first. Read-only: the
    // read position, the count and the memory stay as they are, and only the
    // slots the ring holds are read (the `held()` slots just behind the write
    // position), never one that was not written. False when none holds `addr`.
    bool find(uint64_t addr, T& entry) const {
        static_assert(std::is_same<T, ringflow>::value, "find by address is for the flow ring");
        std::lock_guard<std::mutex> hold(mtx);
        uint64_t pos = wrptr;
        const uint32_t count = entries - freecnt.load(std::memory_order_relaxed);
        for (uint32_t i = 0; i < count; ++i) {
            pos = pos == base ? last() : pos - slot_size;
            const uint8_t* slot = at(pos);
            uint64_t found = 0;
            for (int b = 0; b < 8; ++b) found = found << 8 | slot[b];
            if (found == addr) {
                entry = T::from_slot(slot);
                return true;
            }
        }
        return false;
    }

    // How full the ring is; a snapshot that other threads may change at once.
    uint32_t held() const { return entries - freecnt.load(std::memory_order_acquire); }
    bool empty() const { return held() == 0; }
    bool full() const { return freecnt.load(std::memory_order_acquire) == 0; }

    // The pointers, read under the lock (for tests and diagnostics).
    uint64_t get_rdptr() const {
        return locked([this] { return rdptr; });
    }
    uint64_t get_wrptr() const {
        return locked([this] { return wrptr; });
    }
    bool get_wrapped() const {
        return locked([this] { return wrapped; });
    }

    const uint64_t base;     // slot position 0
    const uint32_t entries;  // N
    // Entries that may still be pushed; changed only under the lock, readable
    // by anyone at any time.
    std::atomic<uint32_t> freecnt;

private:
    static std::string prefix(const char* op) {
        return std::string("In qring<") + T::kind + ">::" + op + "(), ";
    }

    // Slot position N, the last one: `base` + N × S.
    uint64_t last() const { return base + uint64_t{entries} * slot_size; }

    static uint8_t* at(uint64_t addr) { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(addr)); }

    template <typename F>
    auto locked(F f) const {
        std::lock_guard<std::mutex> hold(mtx);
        return f();
    }

    // One lock per ring object guards the pointers, the flag, the count's
    // changes and the slot memory.
    mutable std::mutex mtx;
    uint64_t rdptr;
    uint64_t wrptr;
    bool wrapped = false;
};

// A device side's push of a result: the producer waits for every packet it
// issued, so a result is never dropped while the run goes on. Polls every
// poll_us microseconds while the ring is full; false (nothing stored) once
// `running` is found cleared first.
template <typename T>
bool push_while_running(qring<T>& ring, const T& entry, const std::atomic<bool>& running, uint32_t poll_us) {
    while (!ring.push(entry)) {
        if (!running.load()) return false;
        usleep(poll_us);
    }
    return true;
}

}  // namespace InterfaceVx
}  // namespace Quorvex
