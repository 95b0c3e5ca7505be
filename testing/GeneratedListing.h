#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "LocalService.h"

namespace vt::testing {

// A "queryFolder" answer made up while it is sent, for listings too large to hold in memory
// and for a server that never stops sending entries. Each entry is a document with a title
// and an id, followed by `padding` blanks (text the reader skips), which makes a long reply
// cheap to send and to read.
//
//     service.streamRoute(GeneratedListing::claimsQueryFolder(),
//                         [](StreamExchange& exchange) {
//                             GeneratedListing{200000, 0}.send(exchange);
//                         });
//
// Stateless apart from its shape; safe for concurrent use.
struct GeneratedListing {
    static constexpr std::uint64_t kEndless = std::numeric_limits<std::uint64_t>::max();

    std::uint64_t entries = 0;  // kEndless: entries until the client goes, chunked
    std::uint64_t padding = 0;  // blanks after each entry
    // Documents are numbered from here, so that pages of one listing do not share ids.
    std::uint64_t firstId = 1;

    // Reads the request, then sends the answer: with a Content-Length unless it is endless.
    // Returns when it is sent or the client has gone.
    void send(StreamExchange& exchange) const;
    // The whole answer's length in bytes (not for an endless one).
    std::uint64_t length() const;

    // Claims the "queryFolder" requests for a streaming route.
    static LocalService::StreamClaim claimsQueryFolder();

private:
    std::string entry(std::uint64_t index) const;
};

}  // namespace vt::testing
