/*
 * Implements the database handle as a shared pointer to an implementation that in turn holds the
 * internal database. The property getters go through getVtnPeer, which checks the handle and then
 * reads the internal object at the time of the call, so nothing is cached here.
 */
#include "vtr/Database.h"

#include <utility>

#include "internal/model/Container.h"
#include "internal/model/Database.h"
#include "vtr/detail/Preconditions.h"

namespace vtr {

class Database::Impl {
public:
    explicit Impl(std::shared_ptr<VTN::Database> peer) : peer(std::move(peer)) {}

    const std::shared_ptr<VTN::Database> peer;
};

Database::Database(std::shared_ptr<VTN::Database> database)
    : pImpl(std::make_shared<Impl>(std::move(database))) {}

Database::Database(DefaultCtor) {}

// False for the DefaultCtor handle, which has no implementation, and for one built over a null
// pointer.
Database::operator bool() const { return pImpl && pImpl->peer; }

VTN::Database& Database::getVtnPeer() const {
    detail::requireHandle(static_cast<bool>(*this), "vtr::Database", "*this");
    return *pImpl->peer;
}

UserId Database::ownerId() const { return getVtnPeer().ownerId(); }
std::uint64_t Database::databaseId() const { return getVtnPeer().driveId(); }
ContainerId Database::containerId() const { return getVtnPeer().folderId(); }
std::string Database::name() const { return getVtnPeer().name(); }
bool Database::readLocked() const { return getVtnPeer().readLocked(); }
bool Database::writeLocked() const { return getVtnPeer().writeLocked(); }
std::uint64_t Database::created() const { return getVtnPeer().created(); }
Container Database::rootContainer() const { return Container(getVtnPeer().rootContainer()); }

}  // namespace vtr
