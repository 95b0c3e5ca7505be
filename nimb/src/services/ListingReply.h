#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "Network/ReplySink.h"
#include "parsers/AtomListingReader.h"
#include "records/Document.h"
#include "services/ReplyGuard.h"

namespace NIMB {

// A listing page (Atom entries and OpenSearch totals) read as its reply arrives: the
// connection hands a successful reply's body to the one-pass reader piece by piece, so a
// listing is bounded by its entries, not by the transport's cap on text held whole. It may
// hold as many entries as the request asked for (kMostEntries when it asked for all); more,
// or an entry or a tag past the reader's caps, refuse the reply at once with one error. A
// reply the sink did not take (an error status) is read whole, as any other.
//
//     auto listing = std::make_shared<ListingReply>(ListingReply::mostEntriesFor(count));
//     connection->setReplySink(listing);
//     ... in the result callback:
//     guard.handle(listing->reply(ok, body, status),
//                  [&](const ServiceReply& r) { return listing->documents(r, total, start, perPage); },
//                  ...);
//
// Callers synchronise: the exchange's thread fills it, then its result callback reads it.
class ListingReply : public ReplySink {
public:
    // The most entries of a listing that asks for all of them (the service reads the count as
    // a signed number: none, or a negative one, asks for all). About 600 MiB of records.
    static constexpr std::size_t kMostEntries = std::size_t(1) << 20;

    // The entries a request for `count` of them may be answered with.
    static std::size_t mostEntriesFor(std::uint32_t count);

    explicit ListingReply(std::size_t mostEntries);

    void open(unsigned int status, std::int64_t announcedLength) override;
    bool take(const char* data, std::size_t size) override;

    // The reply for the guard: the transport's text, or for a reply read here the text the
    // reader kept of it (the whole of a short one, so that a fault in it is still found).
    ServiceReply reply(bool ok, std::string& body, unsigned int status);
    // The entries of `reply`, its totals into the caller's variables (totals the reply lacks
    // keep their values). Throws what reading the whole text would throw, or what refused it.
    std::vector<Document> documents(const ServiceReply& reply, std::uint64_t& totalResults,
                                    std::uint64_t& startIndex, std::uint64_t& itemsPerPage);

private:
    const std::size_t mostEntries_;
    AtomListingReader reader_;
    bool opened_ = false;
    std::exception_ptr failure_;  // of the reading, raised by documents()
};

}  // namespace NIMB
