#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

namespace VTN {

// What last happened to each of a bounded number of items, by id, with the edit tick it
// happened at: an answer or a request built before that tick is read against it, one built
// after it already shows it.
//
// An event is needed only while something built before it may still be read against it:
// `forgetUpTo` lets go of every event at or before a tick, oldest first, at a cost of the
// events let go. Events are remembered in the order of their ticks (the owner notes them
// under its lock as the clock goes), so the oldest are always at the front.
//
// At most `capacity` items are remembered. When a new one comes to a full record, the older
// half is forgotten at once: what was built before that many later events is no longer read
// against them, and the record stays bounded whatever the service sends.
//
// Not synchronised: the owner's lock guards it.
template <typename Event>
class RecentByItem {
public:
    explicit RecentByItem(std::size_t capacity) : capacity_(capacity) {}

    void remember(std::uint64_t id, std::uint64_t tick, Event event = Event()) {
        const auto found = entries_.find(id);
        if (found != entries_.end() && found->second.tick == tick) {
            found->second.event = std::move(event);  // already in the order at that tick
            return;
        }
        if (entries_.size() >= capacity_ && entries_.count(id) == 0) {
            forgetOlderHalf();
        }
        entries_[id] = Entry{tick, std::move(event)};
        if (inOrder_.size() >= 2 * capacity_) {
            dropStaleInOrder();  // an item remembered again leaves its earlier tick behind
        }
        inOrder_.push_back({tick, id});
    }

    // Nothing built at or before `tick` is read against these any more.
    void forgetUpTo(std::uint64_t tick) {
        while (!inOrder_.empty() && inOrder_.front().first <= tick) {
            const auto [at, id] = inOrder_.front();
            inOrder_.pop_front();
            const auto found = entries_.find(id);
            if (found != entries_.end() && found->second.tick == at) {
                entries_.erase(found);
            }
        }
    }

    // Its place in the order goes stale, as a later remember's does.
    void forget(std::uint64_t id) { entries_.erase(id); }
    // Forgets every item whose id and latest event `drop` is true of.
    template <class Drop>
    void forgetIf(const Drop& drop) {
        for (auto entry = entries_.begin(); entry != entries_.end();) {
            entry = drop(entry->first, entry->second.event) ? entries_.erase(entry)
                                                             : std::next(entry);
        }
    }

    // Lets `edit` change each item's latest event where it stands.
    template <class Edit>
    void editEach(const Edit& edit) {
        for (auto& entry : entries_) edit(entry.first, entry.second.event);
    }

    // The item's latest event, when it happened after a request or answer built at
    // `builtAt`; null otherwise.
    const Event* after(std::uint64_t id, std::uint64_t builtAt) const {
        const auto found = entries_.find(id);
        return found != entries_.end() && found->second.tick > builtAt ? &found->second.event
                                                                        : nullptr;
    }

    std::size_t size() const { return entries_.size(); }
    // How many items' latest events `test` is true of.
    template <class Test>
    std::size_t countIf(const Test& test) const {
        return static_cast<std::size_t>(
            std::count_if(entries_.begin(), entries_.end(),
                          [&test](const auto& entry) { return test(entry.second.event); }));
    }

private:
    struct Entry {
        std::uint64_t tick;
        Event event;
    };

    void forgetOlderHalf() {
        std::vector<std::uint64_t> ticks;
        ticks.reserve(entries_.size());
        for (const auto& entry : entries_) ticks.push_back(entry.second.tick);
        const auto middle = ticks.begin() + static_cast<std::ptrdiff_t>(ticks.size() / 2);
        std::nth_element(ticks.begin(), middle, ticks.end());
        const std::uint64_t oldestKept = *middle;
        for (auto entry = entries_.begin(); entry != entries_.end();) {
            entry = entry->second.tick < oldestKept ? entries_.erase(entry) : std::next(entry);
        }
        dropStaleInOrder();
    }

    // Keeps the order's entries whose item is still remembered at that tick: one per item.
    void dropStaleInOrder() {
        std::deque<std::pair<std::uint64_t, std::uint64_t>> kept;
        for (const auto& entry : inOrder_) {
            const auto found = entries_.find(entry.second);
            if (found != entries_.end() && found->second.tick == entry.first) {
                kept.push_back(entry);
            }
        }
        inOrder_.swap(kept);
    }

    std::size_t capacity_;
    std::unordered_map<std::uint64_t, Entry> entries_;
    // (tick, id) in the order remembered; an entry whose item was remembered again since, or
    // forgotten, is skipped when it comes up.
    std::deque<std::pair<std::uint64_t, std::uint64_t>> inOrder_;
};

}  // namespace VTN
