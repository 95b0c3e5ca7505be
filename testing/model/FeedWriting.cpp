/*
 * Builds the feed document by joining strings, with no XML writer behind it. `entries` goes in
 * just as given, so the caller escapes its text; the entries may use the four prefixes that the
 * root element declares.
 */
#include "model/FeedWriting.h"

#include "ServiceContract.h"

namespace vt::testing {

std::string atomFeed(const std::string& entries, std::uint64_t total, std::uint64_t startIndex,
                     std::uint64_t itemsPerPage) {
    return std::string("<atom:feed xmlns:atom=\"http://www.w3.org/2005/Atom\" "
                       "xmlns:os=\"http://a9.com/-/spec/opensearch/1.1/\" xmlns:dc=\"") +
           ServiceContract::kDirectoryNamespace + "\" xmlns:ni=\"" +
           ServiceContract::kNoIndexNamespace + "\">\n<os:totalResults>" + std::to_string(total) +
           "</os:totalResults>\n<os:startIndex>" + std::to_string(startIndex) +
           "</os:startIndex>\n<os:itemsPerPage>" + std::to_string(itemsPerPage) +
           "</os:itemsPerPage>\n" + entries + "</atom:feed>";
}

}  // namespace vt::testing
