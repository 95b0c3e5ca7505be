// What reading a share listing costs next to one bare DOM parse of the same reply.
//
// A share-listing reply in which every share is given to many users: each share's users are
// recorded on each of its items, so the work grows with items times users, and a reader that
// looks each user up by scanning the users already recorded grows with items times users
// squared. The listing goes through what the listing callback runs (the document reader, then
// the folder reader, each parsing the reply once) and through one plain
// Poco::XML::DOMParser::parseString, the floor. Both are timed in the same run; the ratio of
// the two times is the figure to compare between runs and machines.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>

#include "Timing.h"
#include "parsers/XmlNamespaces.h"
#include "parsers/XmlParser.h"

namespace {

constexpr int kShares = 2;
constexpr int kFoldersPerShare = 200;
constexpr int kDocumentsPerShare = 50;
constexpr int kUsersPerShare = 2500;
constexpr std::uint64_t kMe = 1;
constexpr std::uint64_t kOwner = 5;  // not the reader: each item also records the reader

std::string listingReply() {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<SOAP-ENV:Body><listAvailableSharesResponse xmlns:atom=\"" +
        std::string(NIMB::XmlNamespaces::ATOM) + "\" xmlns:dc=\"" + NIMB::XmlNamespaces::DC +
        "\">";
    std::uint64_t nextId = 1000;
    for (int share = 0; share < kShares; ++share) {
        xml += "<share id=\"" + std::to_string(100 + share) + "\" owner=\"" +
               std::to_string(kOwner) + "\" description=\"team " + std::to_string(share) +
               "\"><folders>";
        for (int i = 0; i < kFoldersPerShare; ++i) {
            xml += "<folder child=\"" + std::to_string(nextId++) +
                   "\" parent=\"50\" name=\"folder " + std::to_string(i) + "\"/>";
        }
        xml += "</folders><documents><atom:feed>";
        for (int i = 0; i < kDocumentsPerShare; ++i) {
            xml += "<atom:entry><atom:title>document " + std::to_string(i) +
                   ".txt</atom:title><dc:folder>50</dc:folder><dc:document>" +
                   std::to_string(nextId++) +
                   "</dc:document><atom:published>2020-01-01T12:00:00Z</atom:published>"
                   "</atom:entry>";
        }
        xml += "</atom:feed></documents><users>";
        for (int i = 0; i < kUsersPerShare; ++i) {
            xml += "<user id=\"" + std::to_string(200000 + share * kUsersPerShare + i) + "\"/>";
        }
        xml += "</users></share>";
    }
    xml += "</listAvailableSharesResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
    return xml;
}

// What the listing callback does with the reply; aborts on a wrong result, so a faster
// reader cannot win by reading less.
void readListing(const std::string& text) {
    const std::vector<NIMB::Document> documents =
        NIMB::XmlParser::parseListShareDocumentsXml(text, kMe);
    const std::vector<NIMB::Folder> folders = NIMB::XmlParser::parseListShareFoldersXml(text, kMe);
    const auto recordsEveryone = [](const NIMB::BXData& item) {
        return item.shares.size() == 1 &&
               item.shares.begin()->second.size() == kUsersPerShare + 1;  // the users and me
    };
    if (documents.size() != kShares * kDocumentsPerShare ||
        folders.size() != kShares * kFoldersPerShare || !recordsEveryone(documents.back()) ||
        !recordsEveryone(folders.back())) {
        std::fprintf(stderr, "share listing read wrongly\n");
        std::abort();
    }
}

std::size_t bareParse(const std::string& text) {
    Poco::XML::DOMParser parser;
    Poco::AutoPtr<Poco::XML::Document> document = parser.parseString(text);
    return document->documentElement()->nodeName().size();
}

// Milliseconds of one call, the best of the rounds; each round times `calls` calls.
template <typename Work>
double bestMilliseconds(int calls, Work work) {
    return vt::bench::best([&] {
               return vt::bench::seconds([&] {
                   for (int i = 0; i < calls; ++i) work();
               });
           }) *
           1000.0 / calls;
}

}  // namespace

int main() {
    const std::string text = listingReply();
    std::printf("reply: %d shares of %d folders, %d documents and %d users each, %.0f KiB\n",
                kShares, kFoldersPerShare, kDocumentsPerShare, kUsersPerShare,
                static_cast<double>(text.size()) / 1024.0);

    volatile std::size_t sink = 0;
    const double readers = bestMilliseconds(5, [&] { readListing(text); });
    const double bare = bestMilliseconds(20, [&] { sink = sink + bareParse(text); });

    std::printf("document reader + folder reader: %8.2f ms\n", readers);
    std::printf("bare DOMParser::parseString:     %8.2f ms\n", bare);
    std::printf("ratio readers / bare parse:      %8.2f\n", readers / bare);
    std::printf("bench-result share_listing.kib %.0f\n", static_cast<double>(text.size()) / 1024.0);
    std::printf("bench-result share_listing.readers_ms %.2f\n", readers);
    std::printf("bench-result share_listing.bare_parse_ms %.2f\n", bare);
    std::printf("bench-result share_listing.ratio %.2f\n", readers / bare);
    return 0;
}
