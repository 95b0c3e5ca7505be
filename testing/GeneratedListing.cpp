#include "GeneratedListing.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <istream>
#include <ostream>

#include "model/EndpointXml.h"

namespace vt::testing {

namespace {

// The envelope and the feed around the entries, split where they go.
struct Frame {
    std::string head;
    std::string tail;
};

Frame frameFor(std::uint64_t entries) {
    static const std::string kMark = "<!--entries-->";
    const std::uint64_t total = entries == GeneratedListing::kEndless ? 0 : entries;
    const std::string body =
        EndpointXml::soapAnswer("queryFolder", EndpointXml::atomFeed(kMark, total, 0, total)).body;
    const std::size_t at = body.find(kMark);
    return Frame{body.substr(0, at), body.substr(at + kMark.size())};
}

}  // namespace

std::string GeneratedListing::entry(std::uint64_t index) const {
    // Fixed width: every entry is as long as the next, so the length is known beforehand.
    char text[160];
    const std::uint64_t id = firstId + index;
    std::snprintf(text, sizeof text,
                  "<atom:entry><atom:title>d%012" PRIu64 "</atom:title><dc:id>%012" PRIu64
                  "</dc:id></atom:entry>",
                  id, id);
    return text;
}

std::uint64_t GeneratedListing::length() const {
    const Frame frame = frameFor(entries);
    return frame.head.size() + frame.tail.size() + entries * (entry(0).size() + padding);
}

void GeneratedListing::send(StreamExchange& exchange) const {
    std::istream& request = exchange.requestBody();
    request.ignore(std::numeric_limits<std::streamsize>::max());
    const Frame frame = frameFor(entries);
    const bool endless = entries == kEndless;
    std::ostream& out = exchange.startReply(
        200, "text/xml", endless ? -1 : static_cast<std::int64_t>(length()));
    // Whole entries and their blanks in buffers of about 256 KiB, one write each; nothing grows
    // with the padding, so a long reply costs the service no memory.
    constexpr std::size_t kBuffer = 256 * 1024;
    std::string buffer = frame.head;
    buffer.reserve(kBuffer + 256);
    const auto flush = [&] {
        if (endless) {
            out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            if (!out) return false;
        } else {
            exchange.writeBody(buffer.data(), buffer.size());
        }
        buffer.clear();
        return true;
    };
    try {
        for (std::uint64_t index = 0; index < entries; ++index) {
            buffer += entry(index);
            for (std::uint64_t blanks = padding; blanks > 0;) {
                const std::size_t room = kBuffer - std::min(buffer.size(), kBuffer);
                const auto some = static_cast<std::size_t>(std::min<std::uint64_t>(blanks, room));
                buffer.append(some, ' ');
                blanks -= some;
                if (buffer.size() >= kBuffer && !flush()) return;
            }
            if (buffer.size() >= kBuffer && !flush()) return;
        }
        buffer += frame.tail;
        flush();
        if (endless) out.flush();
    } catch (const std::exception&) {
        // The client has gone: the reply ends here.
    }
}

LocalService::StreamClaim GeneratedListing::claimsQueryFolder() {
    return [](const RecordedRequest& head) { return head.soapAction() == "queryFolder"; };
}

}  // namespace vt::testing
