/*
 * Keeps one entry per live Scope, guarded by the gauge's mutex. A Scope adds its entry when built,
 * its thread fills in the request and the stage as handling goes on, and the destructor removes
 * it, so the gauge must outlive its scopes. describe() turns the entries into text for a test.
 */
#include "InFlightGauge.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "ConnectionTable.h"
#include "LocalService.h"

namespace vt::testing {

InFlightGauge::Scope::Scope(InFlightGauge& gauge, std::string local, std::string peer)
    : gauge_(gauge) {
    Entry entry;
    entry.since = std::chrono::steady_clock::now();
    entry.local = std::move(local);
    entry.peer = std::move(peer);
    std::lock_guard<std::mutex> lock(gauge_.countsMutex_);
    // Ids only grow, so the map's key order is the order of registration, which describe() relies
    // on to list the oldest first.
    id_ = ++gauge_.lastId_;
    ++gauge_.current_;
    gauge_.maximum_ = std::max(gauge_.maximum_, gauge_.current_);
    gauge_.entries_.emplace(id_, std::move(entry));
}

InFlightGauge::Scope::~Scope() {
    std::lock_guard<std::mutex> lock(gauge_.countsMutex_);
    --gauge_.current_;
    gauge_.entries_.erase(id_);
}

void InFlightGauge::Scope::identify(const RecordedRequest& request) {
    std::string text = request.method + " " + request.uri;
    const std::string action = request.soapAction();
    if (!action.empty()) text += " (" + action + ")";
    std::lock_guard<std::mutex> lock(gauge_.countsMutex_);
    gauge_.entries_.at(id_).request = std::move(text);
}

void InFlightGauge::Scope::stage(const char* what) {
    std::lock_guard<std::mutex> lock(gauge_.countsMutex_);
    // Only the pointer is kept, so the text must outlive the entry, as a string literal does.
    gauge_.entries_.at(id_).stage = what;
}

std::size_t InFlightGauge::current() const {
    std::lock_guard<std::mutex> lock(countsMutex_);
    return current_;
}

std::size_t InFlightGauge::maximum() const {
    std::lock_guard<std::mutex> lock(countsMutex_);
    return maximum_;
}

std::vector<std::string> InFlightGauge::describe() const {
    std::map<std::uint64_t, Entry> entries;
    {
        // The copy lets the formatting and the connection lookups run without the mutex that
        // starting and ending requests need.
        std::lock_guard<std::mutex> lock(countsMutex_);
        entries = entries_;
    }
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::string> lines;
    for (const auto& [id, entry] : entries) {
        const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - entry.since);
        std::ostringstream line;
        line << entry.request << ", in flight for " << age.count() << " ms, " << entry.stage
             << "; " << ConnectionTable::describe(entry.local, entry.peer);
        lines.push_back(line.str());
    }
    return lines;
}

}  // namespace vt::testing
