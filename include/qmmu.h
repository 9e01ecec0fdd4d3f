// qmmu: the run's registry of memory allocated on behalf of the simulated
// device (ring memory, packet buffers) and of the producers' flow copies. It
// offers no lookup; it remembers what has to be freed and frees it by name.
//
// Every test entry of a run shares one registry, and two entries may well use
// the same packet and flow names (the same input file twice, say), so blocks
// and streams are keyed by test entry as well as by name: an entry frees only
// its own memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Quorvex {
namespace InterfaceVx {

class qmmu {
public:
    qmmu() = default;
    qmmu(const qmmu&) = delete;
    qmmu& operator=(const qmmu&) = delete;
    // Frees whatever is still registered, so that nothing outlives the run.
    virtual ~qmmu();

    // Appends a block allocated with new[] to the list of (entry, name). A null
    // block may be registered; freeing skips it.
    void set_mem(uint32_t entry, const std::string& name, unsigned char* block);

    // Registers a heap object (a flow copy, a qstream) under (entry, name) when
    // that key holds none yet, and returns true; otherwise the earlier object
    // stays, the new one is not registered (the caller keeps it) and the result
    // is false. The object is destroyed with delete through its virtual
    // destructor.
    template <typename S>
    bool set_mem(uint32_t entry, const std::string& name, S* stream) {
        static_assert(std::has_virtual_destructor<S>::value, "registered objects are deleted through a base");
        return set_object(entry, name, stream, [](void* p) { delete static_cast<S*>(p); });
    }

    // Creates (entry, name) with a copy of `blocks` when the key is new and
    // returns true; an existing key keeps its list, `blocks` are not
    // registered and the result is false.
    bool track(uint32_t entry, const std::string& name, const std::vector<unsigned char*>& blocks);

    // Allocates `size` zeroed bytes and registers them under (entry, name).
    unsigned char* alloc(uint32_t entry, const std::string& name, std::size_t size);

    // Frees the blocks of (entry, name) in registration order and empties its
    // list; when the key has no block list, destroys its object instead (once).
    // An unknown key changes nothing.
    void free_mem(uint32_t entry, const std::string& name);

    // Blocks currently registered under (entry, name), and whether an object is.
    std::size_t blocks(uint32_t entry, const std::string& name) const;
    bool has_object(uint32_t entry, const std::string& name) const;

private:
    using key_t = std::pair<uint32_t, std::string>;
    struct object {
        void* ptr;
        void (*destroy)(void*);
    };

    bool set_object(uint32_t entry, const std::string& name, void* ptr, void (*destroy)(void*));

    std::map<key_t, std::vector<unsigned char*>> blocktab;
    std::map<key_t, object> streamtab;
    mutable std::mutex mmu_mutex;  // guards both tables
};

}  // namespace InterfaceVx
}  // namespace Quorvex
