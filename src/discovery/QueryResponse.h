#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "discovery/MdnsTypes.h"

namespace VTN {
namespace mdns {

// The records one or more queries collected, in order of arrival, and the texts of their
// names. A record's names point into this object's store, which never moves a text once it
// is in: a deque keeps its elements (and so the characters of short strings held inside
// them) in place while it grows at the end. For the same reason a response is neither copied
// nor moved.
//
// Callers synchronise: one thread at a time.
class QueryResponse {
public:
    QueryResponse() = default;
    QueryResponse(const QueryResponse&) = delete;
    QueryResponse& operator=(const QueryResponse&) = delete;

    // Takes the text into the store and points `out` at the stored characters.
    void add_string(std::string&& text, mdns_string_t& out);

    // The first record, in arrival order, of this type whose name equals `name` byte for
    // byte. Without one, `out` is zeroed and the result is false.
    bool get_record(mdns_record_type type, mdns_string_t name, mdns_record_t& out) const;
    bool get_record(mdns_record_type type, const std::string& name, mdns_record_t& out) const;

    void add_record(const mdns_record_t& record) { records_.push_back(record); }
    const std::vector<mdns_record_t>& records() const { return records_; }

private:
    std::deque<std::string> strings_;
    std::vector<mdns_record_t> records_;
};

}  // namespace mdns
}  // namespace VTN
