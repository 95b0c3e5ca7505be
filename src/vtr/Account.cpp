/*
 * Gives callers a handle over the library's internal account object. Impl holds a shared pointer
 * to that peer, operator bool reports whether there is one, and the accessors reach it through
 * getVtnPeer, which checks the handle first. Containers and databases come back wrapped in their
 * public types.
 */
#include "vtr/Account.h"

#include <utility>

#include "internal/model/Account.h"
#include "internal/model/Container.h"
#include "internal/model/Database.h"
#include "vtr/detail/Preconditions.h"

namespace vtr {

class Account::Impl {
public:
    explicit Impl(std::shared_ptr<VTN::Account> peer) : peer(std::move(peer)) {}

    const std::shared_ptr<VTN::Account> peer;
};

Account::Account(std::shared_ptr<VTN::Account> account)
    : pImpl(std::make_shared<Impl>(std::move(account))) {}

// Leaves pImpl empty, so the handle tests false.
Account::Account(DefaultCtor) {}

Account::operator bool() const { return pImpl && pImpl->peer; }

// The dereference relies on requireHandle not returning for an empty handle.
VTN::Account& Account::getVtnPeer() const {
    detail::requireHandle(static_cast<bool>(*this), "vtr::Account", "*this");
    return *pImpl->peer;
}

UserId Account::userId() const { return getVtnPeer().userId(); }
std::string Account::username() const { return getVtnPeer().username(); }
std::string Account::password() const { return getVtnPeer().password(); }
std::string Account::source() const { return getVtnPeer().source(); }
std::string Account::client() const { return getVtnPeer().client(); }
std::string Account::firstName() const { return getVtnPeer().firstName(); }
std::string Account::lastName() const { return getVtnPeer().lastName(); }
ContainerId Account::tenantContainerId() const { return getVtnPeer().tenantContainerId(); }
ContainerId Account::libContainerId() const { return getVtnPeer().containerId(); }
std::uint64_t Account::rootDatabase() const { return getVtnPeer().rootDriveId(); }
Container Account::rootContainer() const { return Container(getVtnPeer().rootContainer()); }

std::map<std::string, Database> Account::databases() const {
    std::map<std::string, Database> result;
    for (auto& [name, database] : getVtnPeer().databases()) {
        // Hinting at the end is cheapest when names arrive in ascending order; a repeated name
        // keeps its first entry.
        result.emplace_hint(result.end(), name, Database(std::move(database)));
    }
    return result;
}

}  // namespace vtr
