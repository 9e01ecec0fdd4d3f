/*
 * Keeps byte blocks and single objects per pair of entry number and name, all behind one mutex. A
 * name can collect many blocks from new[] through set_mem or alloc, or receive a whole list once
 * through track; free_mem releases everything under a name at once. An object comes with its own
 * destroy function. free_mem looks in the block table first and reaches the object table only when
 * the name has no block entry. The destructor frees whatever is still held and takes no lock, so
 * no other thread may still be using the table then.
 */
#include "qmmu.h"

namespace Quorvex {
namespace InterfaceVx {

// Blocks are deleted with delete[], so every block handed in must come from new[].
qmmu::~qmmu() {
    for (auto& [key, list] : blocktab) {
        for (unsigned char* block : list) delete[] block;
    }
    for (auto& [key, obj] : streamtab) {
        if (obj.ptr) obj.destroy(obj.ptr);
    }
}

// Appends rather than replaces: calling it again with the same name adds a block, and all of them
// are freed together.
void qmmu::set_mem(uint32_t entry, const std::string& name, unsigned char* block) {
    std::lock_guard<std::mutex> hold(mmu_mutex);
    blocktab[key_t(entry, name)].push_back(block);
}

// emplace refuses an existing key, even one free_mem has emptied, so a name can hold an object
// only once; the result tells the caller whether the object was stored.
bool qmmu::set_object(uint32_t entry, const std::string& name, void* ptr, void (*destroy)(void*)) {
    std::lock_guard<std::mutex> hold(mmu_mutex);
    return streamtab.emplace(key_t(entry, name), object{ptr, destroy}).second;
}

// Refused when the key already has a block entry, including the empty one that free_mem leaves
// behind.
bool qmmu::track(uint32_t entry, const std::string& name, const std::vector<unsigned char*>& blocks) {
    std::lock_guard<std::mutex> hold(mmu_mutex);
    return blocktab.emplace(key_t(entry, name), blocks).second;
}

// The trailing () zero-fills the bytes, unlike a plain new[].
unsigned char* qmmu::alloc(uint32_t entry, const std::string& name, std::size_t size) {
    unsigned char* block = new unsigned char[size]();
    set_mem(entry, name, block);
    return block;
}

void qmmu::free_mem(uint32_t entry, const std::string& name) {
    // Take what is to be released under the lock, release it after: a stream's
    // destructor may take locks of its own.
    std::vector<unsigned char*> list;
    object obj{nullptr, nullptr};
    {
        std::lock_guard<std::mutex> hold(mmu_mutex);
        key_t key(entry, name);
        auto b = blocktab.find(key);
        if (b != blocktab.end()) {
            // The block entry stays, now empty, so a later call with this name never falls through
            // to the object table.
            list.swap(b->second);
        } else {
            auto s = streamtab.find(key);
            if (s != streamtab.end()) std::swap(obj, s->second);  // the entry stays, empty
        }
    }
    for (unsigned char* block : list) delete[] block;
    if (obj.ptr) obj.destroy(obj.ptr);
}

// Gives 0 both for an unknown name and for one whose blocks were freed.
std::size_t qmmu::blocks(uint32_t entry, const std::string& name) const {
    std::lock_guard<std::mutex> hold(mmu_mutex);
    auto b = blocktab.find(key_t(entry, name));
    return b == blocktab.end() ? 0 : b->second.size();
}

// An object that was freed reads as absent, because free_mem leaves a null pointer in its entry.
bool qmmu::has_object(uint32_t entry, const std::string& name) const {
    std::lock_guard<std::mutex> hold(mmu_mutex);
    auto s = streamtab.find(key_t(entry, name));
    return s != streamtab.end() && s->second.ptr != nullptr;
}

}  // namespace InterfaceVx
}  // namespace Quorvex
