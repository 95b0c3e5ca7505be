#include "services/ListingReply.h"

#include <utility>

#include "parsers/XmlParser.h"

namespace NIMB {

std::size_t ListingReply::mostEntriesFor(std::uint32_t count) {
    const auto asked = static_cast<std::int32_t>(count);
    return asked > 0 ? static_cast<std::size_t>(asked) : kMostEntries;
}

ListingReply::ListingReply(std::size_t mostEntries)
    : mostEntries_(mostEntries),
      reader_(AtomListingReader::kEntries | AtomListingReader::kTotals) {}

void ListingReply::open(unsigned int, std::int64_t announcedLength) {
    opened_ = true;
    reader_.begin(true, mostEntries_,
                  announcedLength > 0 ? static_cast<std::uint64_t>(announcedLength) : 0);
}

bool ListingReply::take(const char* data, std::size_t size) { return reader_.feed(data, size); }

ServiceReply ListingReply::reply(bool ok, std::string& body, unsigned int status) {
    if (ok && opened_) {
        // Finished before the guard looks at the reply: a reply that has to be read again
        // is read from the kept text, which the guard then reads for a fault.
        try {
            reader_.finish();
        } catch (...) {
            failure_ = std::current_exception();
        }
        // A copy: the reader may still read the totals from it.
        body = reader_.keptText();
    }
    return replyOf(ok, body, status);
}

std::vector<Document> ListingReply::documents(const ServiceReply& reply,
                                              std::uint64_t& totalResults,
                                              std::uint64_t& startIndex,
                                              std::uint64_t& itemsPerPage) {
    if (!opened_) {
        return XmlParser::xmlToDocuments(reply.body, totalResults, startIndex, itemsPerPage);
    }
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    std::vector<Document> documents = reader_.takeDocuments();
    reader_.storePageTotals(totalResults, startIndex, itemsPerPage);
    return documents;
}

}  // namespace NIMB
