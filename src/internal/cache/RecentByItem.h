#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

namespace VTN {

// What last happened to each of a bounded number of items, by id, with the edit tick it
// happened at: an answer or a request built before that tick is read against it, one built
// after it already shows it.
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
        if (entries_.size() >= capacity_ && entries_.count(id) == 0) {
            forgetOlderHalf();
        }
        entries_[id] = Entry{tick, std::move(event)};
    }

    // The item's latest event, when it happened after a request or answer built at
    // `builtAt`; null otherwise.
    const Event* after(std::uint64_t id, std::uint64_t builtAt) const {
        const auto found = entries_.find(id);
        return found != entries_.end() && found->second.tick > builtAt ? &found->second.event
                                                                        : nullptr;
    }

    std::size_t size() const { return entries_.size(); }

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
    }

    std::size_t capacity_;
    std::unordered_map<std::uint64_t, Entry> entries_;
};

}  // namespace VTN
