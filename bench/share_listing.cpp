// What reading a share listing costs next to one bare DOM parse of the same reply, at four
// sizes: items and users each at one and at eight times a base (1x1, 8x1, 1x8, 8x8). The
// reading should cost a fixed multiple of the parse whatever grows, items alone, users alone
// or both.
//
// A share-listing reply in which every share is given to many users: each share's users are
// recorded on each of its items, so a reader that copies the users per item grows with items
// times users (eight times the reply, sixty-four times the work), and one that looks each user
// up by scanning the users already recorded grows with items times users squared. The listing
// goes through what the listing callback runs (one parse of the reply, then the document
// and the folder reader over it) and through one plain Poco::XML::DOMParser::parseString, the
// floor. Both are timed by the processor time of this thread in rounds taken in turns; the
// ratio is the median (minimum) of the rounds' own ratios, the figure to compare between runs
// and machines.
//
//     bench_share_listing [rounds]     (default 11)

#include <algorithm>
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
constexpr std::uint64_t kMe = 1;
constexpr std::uint64_t kOwner = 5;  // not the reader: each item also records the reader

// Each of the listing's shares: its folders, documents and users.
struct Shape {
    const char* name;
    int foldersPerShare;
    int documentsPerShare;
    int usersPerShare;
};

std::string listingReply(const Shape& shape) {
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
        for (int i = 0; i < shape.foldersPerShare; ++i) {
            xml += "<folder child=\"" + std::to_string(nextId++) +
                   "\" parent=\"50\" name=\"folder " + std::to_string(i) + "\"/>";
        }
        xml += "</folders><documents><atom:feed>";
        for (int i = 0; i < shape.documentsPerShare; ++i) {
            xml += "<atom:entry><atom:title>document " + std::to_string(i) +
                   ".txt</atom:title><dc:folder>50</dc:folder><dc:document>" +
                   std::to_string(nextId++) +
                   "</dc:document><atom:published>2020-01-01T12:00:00Z</atom:published>"
                   "</atom:entry>";
        }
        xml += "</atom:feed></documents><users>";
        for (int i = 0; i < shape.usersPerShare; ++i) {
            xml += "<user id=\"" + std::to_string(200000 + share * shape.usersPerShare + i) + "\"/>";
        }
        xml += "</users></share>";
    }
    xml += "</listAvailableSharesResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
    return xml;
}

// What the listing callback does with the reply; aborts on a wrong result, so a faster
// reader cannot win by reading less.
std::size_t readListing(const std::string& text, const Shape& shape) {
    const auto [documents, folders] = NIMB::XmlParser::parseListSharesXml(text, kMe);
    const auto recordsEveryone = [&](const NIMB::BXData& item) {
        return item.shares.size() == 1 &&
               item.shares.begin()->second.size() ==
                   static_cast<std::size_t>(shape.usersPerShare) + 1;  // the users and me
    };
    if (documents.size() != static_cast<std::size_t>(kShares * shape.documentsPerShare) ||
        folders.size() != static_cast<std::size_t>(kShares * shape.foldersPerShare) ||
        !recordsEveryone(documents.back()) || !recordsEveryone(folders.back())) {
        std::fprintf(stderr, "share listing read wrongly\n");
        std::abort();
    }
    return documents.size() + folders.size();
}

std::size_t bareParse(const std::string& text) {
    Poco::XML::DOMParser parser;
    Poco::AutoPtr<Poco::XML::Document> document = parser.parseString(text);
    return document->documentElement()->nodeName().size();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    // Eight times the items, eight times the users, and both, of the first.
    const Shape shapes[] = {{"small", 200, 50, 2500},
                            {"items", 1600, 400, 2500},
                            {"users", 200, 50, 20000},
                            {"large", 1600, 400, 20000}};
    volatile std::size_t sink = 0;
    double baseReadersMs = 0;
    double baseBareMs = 0;
    double worstRatio = 0;
    for (const Shape& shape : shapes) {
        const std::string text = listingReply(shape);
        const double kib = static_cast<double>(text.size()) / 1024.0;
        std::printf("reply: %d shares of %d folders, %d documents and %d users each, %.0f KiB\n",
                    kShares, shape.foldersPerShare, shape.documentsPerShare, shape.usersPerShare,
                    kib);
        // One unmeasured pair warms the allocator and the caches for both.
        sink = sink + readListing(text, shape) + bareParse(text);
        std::vector<double> readers, bare, ratios;
        for (int round = 0; round < rounds; ++round) {
            readers.push_back(1e3 * vt::bench::cpuSeconds([&] { sink = sink + readListing(text, shape); }));
            bare.push_back(1e3 * vt::bench::cpuSeconds([&] { sink = sink + bareParse(text); }));
            ratios.push_back(readers.back() / bare.back());
        }
        using vt::bench::median;
        using vt::bench::minimum;
        std::printf("%d rounds in turns, ms of processor time, median (minimum):\n"
                    "the share-listing reader:        %8.2f (%.2f)\n"
                    "bare DOMParser::parseString:     %8.2f (%.2f)\n"
                    "ratio readers / bare parse:      %8.2f (%.2f)\n",
                    rounds, median(readers), minimum(readers), median(bare), minimum(bare),
                    median(ratios), minimum(ratios));
        const std::string key = std::string("bench-result share_listing.") + shape.name;
        std::printf("%s_kib %.0f\n", key.c_str(), kib);
        std::printf("%s_users %d\n", key.c_str(), shape.usersPerShare);
        std::printf("%s_items %d\n", key.c_str(), shape.foldersPerShare + shape.documentsPerShare);
        std::printf("%s_readers_ms %.2f\n", key.c_str(), median(readers));
        std::printf("%s_readers_min_ms %.2f\n", key.c_str(), minimum(readers));
        std::printf("%s_bare_parse_ms %.2f\n", key.c_str(), median(bare));
        std::printf("%s_bare_parse_min_ms %.2f\n", key.c_str(), minimum(bare));
        std::printf("%s_ratio %.2f\n", key.c_str(), median(ratios));
        std::printf("%s_ratio_min %.2f\n", key.c_str(), minimum(ratios));
        // The scaling check: each shape's reading and parse as multiples of the first's, so
        // that a reading growing faster than the parse shows whichever dimension grew.
        if (baseReadersMs == 0) {
            baseReadersMs = median(readers);
            baseBareMs = median(bare);
        }
        std::printf("times the first shape: reader %.2f, bare parse %.2f\n",
                    median(readers) / baseReadersMs, median(bare) / baseBareMs);
        std::printf("%s_readers_scale %.2f\n", key.c_str(), median(readers) / baseReadersMs);
        std::printf("%s_bare_scale %.2f\n", key.c_str(), median(bare) / baseBareMs);
        worstRatio = std::max(worstRatio, median(ratios));
    }
    std::printf("bench-result share_listing.worst_ratio %.2f\n", worstRatio);
    return 0;
}
