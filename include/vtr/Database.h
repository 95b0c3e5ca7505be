#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vtr/Container.h"
#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Ids.h"

namespace VTN {
class Database;
}  // namespace VTN

namespace vtr {

// One of the account's databases (the service's drives "home", "library", "incoming",
// "outgoing", "tenant"), as vtr::Account::databases() hands them out. Read-only: every
// accessor asks the session's database at the moment of the call.
//
// A value handle: copies share one implementation. Any use of an empty handle other than
// operator bool, copy, assignment and destruction throws std::logic_error.
class VTR_EXPORT Database {
public:
    // Over an internal database (moved in).
    explicit Database(std::shared_ptr<VTN::Database> database);
    // The empty handle.
    explicit Database(DefaultCtor);

    explicit operator bool() const;
    VTN::Database& getVtnPeer() const;

    UserId ownerId() const;
    std::uint64_t databaseId() const;
    // The database's top container.
    ContainerId containerId() const;
    // The drive's kind, which is also its key among the account's databases.
    std::string name() const;
    bool readLocked() const;
    bool writeLocked() const;
    // Seconds since 1970-01-01 UTC.
    std::uint64_t created() const;
    Container rootContainer() const;

private:
    class Impl;
    std::shared_ptr<Impl> pImpl;
};

}  // namespace vtr
