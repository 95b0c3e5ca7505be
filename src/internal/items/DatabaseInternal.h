/*
 * Presents one drive as a read-only database: the constructor fills the fields and the accessors
 * hand them out, with no step in between.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "internal/model/Database.h"
#include "records/Drive.h"

namespace VTN {

// A database built from a drive of the log-in answer.
class DatabaseInternal : public Database {
public:
    // `name` is the drive's kind, not its display name.
    DatabaseInternal(const NIMB::Drive& drive, std::shared_ptr<Container> rootContainer);

    std::uint64_t ownerId() const override { return ownerId_; }
    std::uint64_t driveId() const override { return driveId_; }
    std::uint64_t folderId() const override { return folderId_; }
    std::string name() const override { return name_; }
    bool readLocked() const override { return readLocked_; }
    bool writeLocked() const override { return writeLocked_; }
    std::uint64_t created() const override { return created_; }
    std::shared_ptr<Container> rootContainer() const override { return rootContainer_; }

private:
    // The fields are const, so concurrent readers need no lock; a changed drive needs a new
    // object.
    const std::uint64_t driveId_;
    const std::uint64_t ownerId_;
    const std::uint64_t folderId_;
    const std::string name_;
    const bool readLocked_;
    const bool writeLocked_;
    const std::uint64_t created_;
    // Shared ownership: the container lives at least as long as this database. Only the pointer is
    // const, the container can still change.
    const std::shared_ptr<Container> rootContainer_;
};

}  // namespace VTN
