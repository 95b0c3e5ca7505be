/*
 * Runs the same reply through NIMB::XmlParser and through TreeListingReader and turns the first
 * disagreement into a short text. of() tries four readings in turn, and each captures the outcome
 * of both readers with failureOf(), compares the failures first and only then the data. The
 * comparisons go from the list to the record to the field, and an empty string means "equal" at
 * each level, which is what lets the steps be chained. Nothing is kept between calls.
 */
#pragma once

// Header only: the fuzz targets include it without the rest of the test support.

#include <cstdint>
#include <exception>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <Poco/Exception.h>

#include "parsers/XmlParser.h"
#include "records/Document.h"
#include "records/Folder.h"
#include "support/TreeListingReader.h"

namespace vt {
namespace testing {

// Reads one reply with the library's listing readers and with TreeListingReader and names the
// first difference: in the records, the totals, the result or the exception (class and text).
// An empty text means the two agree. The one known departure is not counted: a tree keeps
// element and attribute names in a pool of fixed size and fails a reply with more distinct
// names than it holds (Poco::PoolOverflowException), which the one-pass reading reads.
class ListingDifference {
public:
    // Stops at the first reading that differs, so a reply that breaks several of them is reported
    // under the earliest: documents, then the folder split, then the totals alone, then documents
    // and totals together.
    static std::string of(const std::string& reply) {
        std::string difference = documents(reply);
        if (difference.empty()) {
            difference = folderDocuments(reply);
        }
        if (difference.empty()) {
            difference = totals(reply);
        }
        if (difference.empty()) {
            difference = page(reply);
        }
        return difference;
    }

    // The order of the table decides which field is named: when both name and id differ, the
    // result is "name". A field missing from the table is never compared, so a new record field
    // needs a row here.
    static std::string between(const NIMB::Document& read, const NIMB::Document& expected) {
        const std::pair<bool, const char*> fields[] = {
            {read.name == expected.name, "name"},
            {read.lowerName == expected.lowerName, "lowerName"},
            {read.itemType == expected.itemType, "itemType"},
            {read.id == expected.id, "id"},
            {read.folderId == expected.folderId, "folderId"},
            {read.ownerId == expected.ownerId, "ownerId"},
            {read.atomId == expected.atomId, "atomId"},
            {read.link == expected.link, "link"},
            {read.mimeType == expected.mimeType, "mimeType"},
            {read.created == expected.created, "created"},
            {read.updated == expected.updated, "updated"},
            {read.objectType == expected.objectType, "objectType"},
            {read.length == expected.length, "length"},
            {read.md5 == expected.md5, "md5"},
            {read.keyValues() == expected.keyValues(), "keyValues"},
        };
        return firstDifference(fields);
    }

    static std::string between(const NIMB::Folder& read, const NIMB::Folder& expected) {
        const std::pair<bool, const char*> fields[] = {
            {read.name == expected.name, "name"},
            {read.itemType == expected.itemType, "itemType"},
            {read.id == expected.id, "id"},
            {read.parentId == expected.parentId, "parentId"},
            {read.ownerId == expected.ownerId, "ownerId"},
            {read.created == expected.created, "created"},
            {read.updated == expected.updated, "updated"},
        };
        return firstDifference(fields);
    }

    // What a reading ended in: "" when it returned, otherwise the exception's class and text.
    template <typename Read>
    static std::string failureOf(Read&& read) {
        // Poco::Exception derives from std::exception, so its handler has to come first; otherwise
        // the class name and display text would be lost. Something thrown that is neither passes
        // through to the caller.
        try {
            read();
        } catch (const Poco::Exception& e) {
            return std::string(e.className()) + ": " + e.displayText();
        } catch (const std::exception& e) {
            return std::string(typeid(e).name()) + ": " + e.what();
        }
        return std::string();
    }

private:
    // Start value of the totals on both sides. A total that one reader leaves untouched while the
    // other writes 0 shows up as a difference, which a start value of 0 would hide.
    static constexpr std::uint64_t kUnset = 0x5eed;

    // Recognises the full name pool by the text that failureOf() made of the exception, so it
    // depends on that wording.
    static bool treeGaveUp(const std::string& treeFailure) {
        return treeFailure.find("Pool overflow") != std::string::npos;
    }

    // Each pair holds whether the field is equal and its name; the array is taken by reference so
    // that its length N comes from the table itself.
    template <std::size_t N>
    static std::string firstDifference(const std::pair<bool, const char*> (&fields)[N]) {
        for (const auto& [same, name] : fields) {
            if (!same) {
                return name;
            }
        }
        return std::string();
    }

    template <typename Record>
    static std::string listDifference(const char* what, const std::vector<Record>& read,
                                      const std::vector<Record>& expected) {
        // The sizes are compared first, which also keeps expected[i] in range below. Three records
        // against two give "documents: 3 records, expected 2", without saying which one is extra.
        if (read.size() != expected.size()) {
            return std::string(what) + ": " + std::to_string(read.size()) + " records, expected " +
                   std::to_string(expected.size());
        }
        for (std::size_t i = 0; i < read.size(); ++i) {
            const std::string field = between(read[i], expected[i]);
            if (!field.empty()) {
                return std::string(what) + ": record " + std::to_string(i) + " differs in " +
                       field;
            }
        }
        return std::string();
    }

    static std::string failureDifference(const char* what, const std::string& read,
                                         const std::string& expected) {
        return std::string(what) + ": read \"" + read + "\", expected \"" + expected + "\"";
    }

    static std::string documents(const std::string& reply) {
        std::vector<NIMB::Document> read;
        std::vector<NIMB::Document> expected;
        const std::string readFailure =
            failureOf([&] { read = NIMB::XmlParser::xmlToDocuments(reply); });
        const std::string treeFailure =
            failureOf([&] { expected = TreeListingReader::documents(reply); });
        // Has to come before the failures are compared: the one-pass reader may have succeeded,
        // and its empty text would then differ from the tree's failure.
        if (treeGaveUp(treeFailure)) {
            return std::string();
        }
        if (readFailure != treeFailure) {
            return failureDifference("documents", readFailure, treeFailure);
        }
        // When both readers failed in the same way, neither list was assigned, so two empty lists
        // are compared and the result is "equal".
        return listDifference("documents", read, expected);
    }

    static std::string folderDocuments(const std::string& reply) {
        std::pair<std::vector<NIMB::Folder>, std::vector<NIMB::Document>> read;
        std::pair<std::vector<NIMB::Folder>, std::vector<NIMB::Document>> expected;
        // Both readers must be given the same second argument, or the two splits could not be
        // compared.
        const std::string readFailure =
            failureOf([&] { read = NIMB::XmlParser::xmlToFolderDocuments(reply, 9); });
        const std::string treeFailure =
            failureOf([&] { expected = TreeListingReader::folderDocuments(reply, 9); });
        if (treeGaveUp(treeFailure)) {
            return std::string();
        }
        if (readFailure != treeFailure) {
            return failureDifference("folders and documents", readFailure, treeFailure);
        }
        std::string difference = listDifference("folders", read.first, expected.first);
        if (difference.empty()) {
            difference = listDifference("documents of the split", read.second, expected.second);
        }
        return difference;
    }

    // Compares the returned flags before the numbers. With equal flags, read {5, 0, 10} against
    // expected {5, 1, 10} gives "total 1 is 0, expected 1"; the index counts from 0 in the order
    // of the output arguments.
    static std::string totalsDifference(const char* what, bool readComplete,
                                        const std::uint64_t (&read)[3], bool expectedComplete,
                                        const std::uint64_t (&expected)[3]) {
        if (readComplete != expectedComplete) {
            return std::string(what) + ": result differs";
        }
        for (int i = 0; i < 3; ++i) {
            if (read[i] != expected[i]) {
                return std::string(what) + ": total " + std::to_string(i) + " is " +
                       std::to_string(read[i]) + ", expected " + std::to_string(expected[i]);
            }
        }
        return std::string();
    }

    static std::string totals(const std::string& reply) {
        std::uint64_t read[3] = {kUnset, kUnset, kUnset};
        std::uint64_t expected[3] = {kUnset, kUnset, kUnset};
        bool readComplete = false;
        bool expectedComplete = false;
        const std::string readFailure = failureOf([&] {
            readComplete =
                NIMB::XmlParser::fetchOpenSearchTotals(reply, read[0], read[1], read[2]);
        });
        const std::string treeFailure = failureOf([&] {
            expectedComplete =
                TreeListingReader::totals(reply, expected[0], expected[1], expected[2]);
        });
        if (treeGaveUp(treeFailure)) {
            return std::string();
        }
        if (readFailure != treeFailure) {
            return failureDifference("totals", readFailure, treeFailure);
        }
        // Also reached when both readers threw the same exception, so the totals they had written
        // before throwing must agree as well.
        return totalsDifference("totals", readComplete, read, expectedComplete, expected);
    }

    // A listing page: the documents and then the totals of the same reply, as the callers
    // read it, against the one-pass reading of both.
    static std::string page(const std::string& reply) {
        std::vector<NIMB::Document> read;
        std::vector<NIMB::Document> expected;
        std::uint64_t readTotals[3] = {kUnset, kUnset, kUnset};
        std::uint64_t expectedTotals[3] = {kUnset, kUnset, kUnset};
        const std::string readFailure = failureOf([&] {
            read = NIMB::XmlParser::xmlToDocuments(reply, readTotals[0], readTotals[1],
                                                   readTotals[2]);
        });
        // Documents are read before totals, so a failure in the documents is the one reported and
        // leaves all expected totals at kUnset. The one-pass reading must then have left its
        // totals untouched too, since they are compared below even after a failure.
        const std::string treeFailure = failureOf([&] {
            expected = TreeListingReader::documents(reply);
            TreeListingReader::totals(reply, expectedTotals[0], expectedTotals[1],
                                      expectedTotals[2]);
        });
        if (treeGaveUp(treeFailure)) {
            return std::string();
        }
        if (readFailure != treeFailure) {
            return failureDifference("page", readFailure, treeFailure);
        }
        // The one-pass call returns the documents and no completeness flag, so both flags are
        // passed as true and only the three numbers count.
        std::string difference = totalsDifference("page totals", true, readTotals, true,
                                                  expectedTotals);
        // After a failure the lists can't be compared: if the tree's totals threw, `expected` is
        // already filled while `read` was never assigned.
        if (difference.empty() && readFailure.empty()) {
            difference = listDifference("page documents", read, expected);
        }
        return difference;
    }
};

}  // namespace testing
}  // namespace vt
