#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace VTN {

class Container;

// One of the user's named drives ("home", "library", "incoming", "outgoing", "tenant") with
// its root container. Immutable once built, so safe for concurrent use.
class Database {
public:
    virtual ~Database() = default;

    virtual std::uint64_t ownerId() const = 0;
    virtual std::uint64_t driveId() const = 0;
    virtual std::uint64_t folderId() const = 0;
    // The drive's kind ("home", ...), which is also its key among the account's databases.
    virtual std::string name() const = 0;
    virtual bool readLocked() const = 0;
    virtual bool writeLocked() const = 0;
    // Whole seconds since 1970-01-01 UTC.
    virtual std::uint64_t created() const = 0;
    virtual std::shared_ptr<Container> rootContainer() const = 0;
};

}  // namespace VTN
