#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace NIMB {

// A hash map for tables that outgrow the processor's caches and are read on a hot path: its
// entries lie side by side in one vector, and a table of slots of eight bytes each (part of
// the key's hash, and the entry's place in the vector) finds them by linear probing. A key that
// is not there costs one read of a few neighbouring slots, mostly on one cache line; a key that
// is there, that and the entry itself. A node-based map reads a bucket, the node before the
// bucket's first, and every node of the bucket, each anywhere in the heap, and allocates a node
// per entry.
//
// What it gives up against std::unordered_map:
//  - any insertion may move every entry (the vector grows), and an erasure moves the last entry
//    into the erased one's place: references, pointers and iterators hold only until the next
//    insertion or erasure;
//  - iteration follows the vector: insertion order, except where an erasure moved the last
//    entry into a hole; a key is never changed through an iterator;
//  - at most 2^32 - 1 entries.
// Slots are emptied by shifting the rest of their probe chain back, so erasures leave no
// markers behind and a table that sees many insertions and erasures probes no further for it.
//
// The hash is mixed again before use, so std::hash's identity on integers spreads keys as well
// as a hash of its own would.
//
// Thread safety: none of its own; callers synchronise, as for the standard containers.
template <typename Key, typename Value, typename Hash = std::hash<Key>,
          typename KeyEqual = std::equal_to<Key>>
class FlatHashMap {
public:
    using value_type = std::pair<Key, Value>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    FlatHashMap() = default;

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    // Slots in the table: a power of two, at least a third more than the entries.
    std::size_t slotCount() const { return slots_.size(); }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    iterator find(const Key& key) {
        const std::size_t slot = slotOf(key, hashOf(key));
        return slot == kNone ? entries_.end() : entries_.begin() + slots_[slot].entry;
    }
    const_iterator find(const Key& key) const {
        const std::size_t slot = slotOf(key, hashOf(key));
        return slot == kNone ? entries_.end() : entries_.begin() + slots_[slot].entry;
    }
    std::size_t count(const Key& key) const { return find(key) == end() ? 0 : 1; }

    // The entry of `key`, made from `arguments` when there is none; true when made.
    template <typename... Arguments>
    std::pair<iterator, bool> try_emplace(const Key& key, Arguments&&... arguments) {
        const std::uint32_t hash = hashOf(key);
        if (const std::size_t slot = slotOf(key, hash); slot != kNone) {
            return {entries_.begin() + slots_[slot].entry, false};
        }
        if (entries_.size() >= kMaxEntries) {
            throw std::length_error("FlatHashMap: too many entries");
        }
        // Grown before the entry is added, so that a failure leaves the map as it was.
        if ((entries_.size() + 1) * 4 > slots_.size() * 3) {
            growSlots();
        }
        entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                              std::forward_as_tuple(std::forward<Arguments>(arguments)...));
        place(Slot{hash, static_cast<std::uint32_t>(entries_.size() - 1)});
        return {entries_.end() - 1, true};
    }
    Value& operator[](const Key& key) { return try_emplace(key).first->second; }

    // Erases the entry; the last entry takes its place in the vector. The map that erases its
    // last entry lets its storage go: a table that once held a burst's keys would otherwise
    // keep their room for the rest of the process, where a node-based map frees its nodes.
    void erase(const_iterator at) {
        const std::size_t index = static_cast<std::size_t>(at - entries_.cbegin());
        const std::size_t last = entries_.size() - 1;
        if (last == 0) {
            std::vector<Slot>().swap(slots_);
            std::vector<value_type>().swap(entries_);
            return;
        }
        removeSlot(slotOfEntry(index));
        if (index != last) {
            // The last entry's slot points at its new place.
            slots_[slotOfEntry(last)].entry = static_cast<std::uint32_t>(index);
            entries_[index] = std::move(entries_[last]);
        }
        entries_.pop_back();
    }
    std::size_t erase(const Key& key) {
        const const_iterator at = find(key);
        if (at == entries_.cend()) {
            return 0;
        }
        erase(at);
        return 1;
    }

    // Every entry goes; the table keeps its size.
    void clear() {
        entries_.clear();
        for (Slot& slot : slots_) slot = Slot{};
    }

private:
    static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
    static constexpr std::size_t kMaxEntries = kEmpty;
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t kFirstSlots = 16;

    // An empty slot has `entry` kEmpty. `hash` is the key's hash: its low bits are the slot
    // the key looks at first, and all of it tells most other keys apart without reading them.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t entry = kEmpty;
    };

    std::uint32_t hashOf(const Key& key) const {
        // The high half of a multiplication by the golden ratio: every bit of the hash reaches
        // it, where the low bits of an identity hash would put consecutive keys side by side.
        const std::uint64_t mixed =
            static_cast<std::uint64_t>(Hash{}(key)) * 0x9E3779B97F4A7C15ULL;
        return static_cast<std::uint32_t>(mixed >> 32);
    }
    std::size_t mask() const { return slots_.size() - 1; }

    // The slot holding `key`; kNone when it is not there.
    std::size_t slotOf(const Key& key, std::uint32_t hash) const {
        if (slots_.empty()) {
            return kNone;
        }
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            const Slot& slot = slots_[at];
            if (slot.entry == kEmpty) {
                return kNone;
            }
            if (slot.hash == hash && KeyEqual{}(entries_[slot.entry].first, key)) {
                return at;
            }
        }
    }
    // The slot pointing at `entries_[index]`, which is there.
    std::size_t slotOfEntry(std::size_t index) const {
        for (std::size_t at = hashOf(entries_[index].first) & mask();; at = (at + 1) & mask()) {
            if (slots_[at].entry == index) {
                return at;
            }
        }
    }
    // Into the first empty slot from the key's own; there is one, as the table is never full.
    void place(Slot slot) {
        std::size_t at = slot.hash & mask();
        while (slots_[at].entry != kEmpty) at = (at + 1) & mask();
        slots_[at] = slot;
    }
    // Empties slot `at`, then moves back each later slot of the chain that may go there (its
    // own slot is not between the hole and it), so that no probe meets the hole before the key
    // it looks for.
    void removeSlot(std::size_t at) {
        std::size_t hole = at;
        for (std::size_t next = (hole + 1) & mask(); slots_[next].entry != kEmpty;
             next = (next + 1) & mask()) {
            const std::size_t home = slots_[next].hash & mask();
            // Distances along the probe order, wrapping at the table's end.
            if (((next - home) & mask()) >= ((next - hole) & mask())) {
                slots_[hole] = slots_[next];
                hole = next;
            }
        }
        slots_[hole] = Slot{};
    }
    void growSlots() {
        std::vector<Slot> old(slots_.empty() ? kFirstSlots : slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.entry != kEmpty) place(slot);
        }
    }

    std::vector<Slot> slots_;
    std::vector<value_type> entries_;
};

}  // namespace NIMB
