#pragma once

// Header only: the fuzz targets include it without the rest of the test support.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "parsers/AtomListingReader.h"
#include "parsers/XmlParser.h"
#include "records/Document.h"
#include "support/ListingDifference.h"

namespace vt {
namespace testing {

// Reads one listing page as it would arrive, in pieces of random sizes, and names the first
// difference from reading its whole text (XmlParser::xmlToDocuments with the totals). An empty
// text means they agree:
// - kept whole (the reply is short), the two agree in the records, the totals, and the
//   exception's class and text;
// - not kept, each succeeds where the other does, with the same records (and totals, for a
//   reply that reads as UTF-8), except that a document type declaration fails the reading and
//   totals are read as UTF-8 whatever the reply declares;
// - a reply of n entries read as one that may have n - 1 fails ("reply too large").
class StreamedListingDifference {
public:
    static std::string of(const std::string& reply, std::uint32_t seed) {
        Reading whole;
        whole.failure = ListingDifference::failureOf([&] {
            whole.documents = NIMB::XmlParser::xmlToDocuments(reply, whole.totals[0],
                                                              whole.totals[1], whole.totals[2]);
        });
        const bool utf8 = NIMB::AtomListingReader::readsAsUtf8(reply);
        const std::size_t all = std::numeric_limits<std::size_t>::max();

        Reading kept = streamed(reply, seed, all, NIMB::AtomListingReader::kKeptText);
        if (kept.failure != whole.failure) {
            return "kept: read \"" + kept.failure + "\", expected \"" + whole.failure + "\"";
        }
        std::string difference;
        if (whole.failure.empty()) {
            difference = sameRecords("kept", kept, whole, true);
            if (!difference.empty()) return difference;
        }

        Reading passing = streamed(reply, seed + 1, all, 0);
        const bool refusedType = reply.find("<!DOCTYPE") != std::string::npos;
        // The two departures: a refused document type, and totals read as UTF-8 that the
        // declared encoding would not read.
        const bool departs = (whole.failure.empty() && refusedType) ||
                             (passing.failure.empty() && !utf8);
        if (passing.failure.empty() != whole.failure.empty() && !departs) {
            return "not kept: read \"" + passing.failure + "\", expected \"" + whole.failure +
                   "\"";
        }
        if (passing.failure.empty() && whole.failure.empty()) {
            difference = sameRecords("not kept", passing, whole, utf8);
            if (!difference.empty()) return difference;
        }

        if (whole.failure.empty() && !whole.documents.empty()) {
            const Reading capped = streamed(reply, seed + 2, whole.documents.size() - 1,
                                            NIMB::AtomListingReader::kKeptText);
            if (capped.failure.find("reply too large: more than") == std::string::npos) {
                return "one entry too many was not refused: \"" + capped.failure + "\"";
            }
        }
        return std::string();
    }

private:
    static constexpr std::uint64_t kUnset = 0x5eed;

    struct Reading {
        std::vector<NIMB::Document> documents;
        std::uint64_t totals[3] = {kUnset, kUnset, kUnset};
        std::string failure;
    };

    static Reading streamed(const std::string& reply, std::uint32_t seed,
                            std::size_t mostEntries, std::size_t keptText) {
        Reading reading;
        NIMB::AtomListingReader reader(NIMB::AtomListingReader::kEntries |
                                       NIMB::AtomListingReader::kTotals);
        std::minstd_rand pieces(seed);
        reading.failure = ListingDifference::failureOf([&] {
            reader.begin(true, mostEntries, reply.size(), keptText);
            for (std::size_t at = 0; at < reply.size();) {
                const std::size_t size = std::min<std::size_t>(1 + pieces() % 64, reply.size() - at);
                if (!reader.feed(reply.data() + at, size)) break;
                at += size;
            }
            reader.finish();
            reading.documents = reader.takeDocuments();
            reader.storePageTotals(reading.totals[0], reading.totals[1], reading.totals[2]);
        });
        return reading;
    }

    static std::string sameRecords(const char* what, const Reading& read, const Reading& expected,
                                   bool compareTotals) {
        if (read.documents.size() != expected.documents.size()) {
            return std::string(what) + ": " + std::to_string(read.documents.size()) +
                   " records, expected " + std::to_string(expected.documents.size());
        }
        for (std::size_t i = 0; i < read.documents.size(); ++i) {
            const std::string field = ListingDifference::between(read.documents[i], expected.documents[i]);
            if (!field.empty()) {
                return std::string(what) + ": record " + std::to_string(i) + " differs in " + field;
            }
        }
        for (int i = 0; compareTotals && i < 3; ++i) {
            if (read.totals[i] != expected.totals[i]) {
                return std::string(what) + ": total " + std::to_string(i) + " is " +
                       std::to_string(read.totals[i]) + ", expected " +
                       std::to_string(expected.totals[i]);
            }
        }
        return std::string();
    }
};

}  // namespace testing
}  // namespace vt
