// The turns of a flow's packets: tickets in issue order, released in any order.
#include "qturns.h"

#include <chrono>
#include <stdexcept>
#include <string>

namespace Quorvex {

namespace {
// How often a waiting packet looks whether its owner is being stopped.
constexpr std::chrono::milliseconds stop_poll{1};
}  // namespace

void qturns::take(uint64_t key) {
    std::lock_guard<std::mutex> hold(mtx);
    if (!tickets.emplace(key, next).second)
        throw std::invalid_argument("In qturns::take(), packet " + std::to_string(key) +
                                    " already holds a ticket");
    keys.emplace(next, key);
    ++next;
}

bool qturns::wait(uint64_t key, const std::atomic<bool>& go_on) {
    std::unique_lock<std::mutex> hold(mtx);
    auto mine = tickets.find(key);
    if (mine == tickets.end()) return true;
    const uint64_t ticket = mine->second;
    // The oldest ticket still held is the one whose turn it is.
    while (keys.begin()->first != ticket) {
        if (!go_on.load()) return false;
        changed.wait_for(hold, stop_poll);
    }
    return true;
}

void qturns::release(uint64_t key) {
    {
        std::lock_guard<std::mutex> hold(mtx);
        auto mine = tickets.find(key);
        if (mine == tickets.end()) return;
        keys.erase(mine->second);
        tickets.erase(mine);
    }
    changed.notify_all();
}

std::size_t qturns::pending() const {
    std::lock_guard<std::mutex> hold(mtx);
    return tickets.size();
}

}  // namespace Quorvex
