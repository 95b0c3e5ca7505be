/*
 * Stores name texts and finds records by type and exact name, with a linear scan in which the
 * earliest match wins.
 */
#include "discovery/QueryResponse.h"

#include <cstring>

namespace VTN {
namespace mdns {

void QueryResponse::add_string(std::string&& text, mdns_string_t& out) {
    strings_.push_back(std::move(text));
    // The pointer is taken from the stored string, because moving a short text puts its characters
    // in a new place.
    const std::string& stored = strings_.back();
    out.str = stored.data();
    out.length = stored.size();
}

bool QueryResponse::get_record(mdns_record_type type, mdns_string_t name,
                               mdns_record_t& out) const {
    for (const mdns_record_t& record : records_) {
        if (record.type != type || record.name.length != name.length) continue;
        // An empty name may have a null str, which memcmp must not get.
        if (name.length == 0 || std::memcmp(record.name.str, name.str, name.length) == 0) {
            out = record;
            return true;
        }
    }
    std::memset(&out, 0, sizeof out);
    return false;
}

bool QueryResponse::get_record(mdns_record_type type, const std::string& name,
                               mdns_record_t& out) const {
    return get_record(type, mdns_string_t{name.data(), name.size()}, out);
}

}  // namespace mdns
}  // namespace VTN
