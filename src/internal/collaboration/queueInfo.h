#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

#include "services/AclScope.h"

namespace VTN {

class ShareEventProtocol;

// One access-list change down a folder tree: the map to write into the root folder and into
// everything below it, the caller's delegate, and what the walk has counted so far. A walk
// waits in the share manager's queue, runs at its front, or has ended; it ends when no
// listing and no item is left unanswered, and then reports exactly once: the map on success,
// otherwise one error naming the first failure and how many items failed.
//
// Callers synchronise: the share manager touches walks only under its walk mutex, except for
// `report`, which it calls once the walk has left the queue and nobody else holds it.
class queueInfo {
public:
    queueInfo(NIMB::AclMap acl, std::uint64_t itemId, std::uint64_t parentId,
              std::shared_ptr<ShareEventProtocol> delegate);

    const std::shared_ptr<ShareEventProtocol>& delegate() const { return delegate_; }
    std::uint64_t itemId() const { return itemId_; }
    std::uint64_t parentId() const { return parentId_; }
    const NIMB::AclMap& acl() const { return acl_; }

    // The root's type, taken when the walk starts; it decides the success report.
    void rootType(std::int32_t type) { rootType_ = type; }

    // Counts the item in unless the walk has met it already (pages may overlap); true when
    // the item is new and the caller is to read and write its access list.
    bool addItem(std::uint64_t id);
    void listingAsked() { ++listings_; }
    void listingAnswered();
    void itemAnswered();
    // The item (or the listing of the folder with that id) failed; the first failure's texts
    // go into the final report.
    void itemFailed(std::uint64_t id, std::uint32_t code, std::string description,
                    std::string detail);
    void listingFailed(std::uint64_t folderId, std::uint32_t code, std::string description,
                       std::string detail);
    // Ends the walk with this error instead of its own outcome (its root was refused, or the
    // session ended); the counts no longer matter.
    void refuse(std::int32_t itemType, std::uint32_t code, std::string description,
                std::string detail);

    bool finished() const { return refusal_.has_value() || (listings_ == 0 && pending_ == 0); }

    // The one report of the walk. A throwing delegate is caught here.
    void report() const;

private:
    struct Failure {
        std::int32_t itemType = 8;
        std::uint32_t code = 0;
        std::string description;
        std::string detail;
    };

    const NIMB::AclMap acl_;
    const std::uint64_t itemId_;
    const std::uint64_t parentId_;
    const std::shared_ptr<ShareEventProtocol> delegate_;
    std::int32_t rootType_ = 8;

    int listings_ = 0;  // folder listings asked for and not yet answered
    int pending_ = 0;   // items whose access-list change is not yet answered
    std::unordered_set<std::uint64_t> seen_;
    std::set<std::uint64_t> failed_;
    std::optional<Failure> firstFailure_;
    std::optional<Failure> refusal_;
};

}  // namespace VTN
