/*
 * Makes a session hub with `VantrelInternal::create` and, except in `getVantrel`, starts one
 * account request on it before handing it back. The log-in paths keep one order: create the hub,
 * settle the host if there is one to set, give the account its hub, then start or refuse the
 * log-in. Nothing is kept here between calls, but a host set through a hub lands in the shared
 * `ConnectionFactory`.
 */
#include "internal/session/VantrelFactory.h"

#include "discovery/MicroCloudManager.h"
#include "internal/session/AccountInternal.h"
#include "internal/session/VantrelInternal.h"

namespace VTN {

std::shared_ptr<Vantrel> VantrelFactory::getVantrel() {
    return VantrelInternal::create();
}

std::shared_ptr<Vantrel> VantrelFactory::getAndLogIn(
    const std::string& username, const std::string& password, const std::string& tenant,
    const std::string& client, bool lookForLocalNode, const std::string& host,
    std::shared_ptr<AccountEventProtocol> delegate) {
    // The function pointer becomes a temporary `LocalNodeLookup` that lives until this call
    // returns, long enough for the reference parameter.
    return getAndLogIn(username, password, tenant, client, lookForLocalNode, host,
                       std::move(delegate), &MicroCloudManager::discover);
}

std::shared_ptr<Vantrel> VantrelFactory::getAndLogIn(
    const std::string& username, const std::string& password, const std::string& tenant,
    const std::string& client, bool lookForLocalNode, const std::string& host,
    std::shared_ptr<AccountEventProtocol> delegate, const LocalNodeLookup& lookUp) {
    auto hub = VantrelInternal::create();
    if (lookForLocalNode) {
        std::string found;
        if (lookUp(found)) {
            hub->setHost(found);
        }
    } else if (!host.empty()) {
        hub->setHost(host);
    }
    // The hub's constructor stores an `AccountInternal`, so this cast succeeds on a fresh hub.
    auto account = std::dynamic_pointer_cast<AccountInternal>(hub->accountPointer());
    // Must precede `logIn`, whose outcome may reach the delegate before that call returns.
    account->setVantrelPtr(hub);
    account->logIn(username, password, tenant, client, std::move(delegate));
    return hub;
}

std::shared_ptr<Vantrel> VantrelFactory::getRefusedLogIn(
    const std::string& username, const std::string& password, const std::string& tenant,
    const std::string& client, std::shared_ptr<AccountEventProtocol> delegate,
    std::uint32_t code, std::string reason, std::string message) {
    auto hub = VantrelInternal::create();
    auto account = std::dynamic_pointer_cast<AccountInternal>(hub->accountPointer());
    account->setVantrelPtr(hub);
    // The delegate runs inside this call, before the caller has the session; the local `hub` keeps
    // it alive meanwhile.
    account->refuseLogIn(username, password, tenant, client, std::move(delegate), code,
                         std::move(reason), std::move(message));
    return hub;
}

std::shared_ptr<Vantrel> VantrelFactory::getAndCreateUser(
    const std::string& username, const std::string& password, const std::string& email,
    const std::string& firstName, const std::string& lastName, const std::string& tenant,
    const std::string& client, std::shared_ptr<AccountEventProtocol> delegate) {
    auto hub = VantrelInternal::create();
    // No `setVantrelPtr` here: `createAccount` swaps in a new account and links it itself.
    hub->createAccount(std::move(delegate), username, password, email, firstName, lastName,
                       tenant, client);
    return hub;
}

}  // namespace VTN
