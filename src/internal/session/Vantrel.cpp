/*
 * Supplies the fallback bodies of the session's virtual operations and the static entry points
 * that open a session. The fallbacks do no work: they drop the delegate without calling it and
 * give back an empty pointer or false, so a subclass that leaves one in place compiles but its
 * callers get no answer. The entry points hold no logic of their own either; the shorter overloads
 * fill in defaults and call the longer ones, which hand everything to VantrelFactory. The casts at
 * the end sort a generic item into one of its two kinds.
 */
#include "internal/session/Vantrel.h"

#include <iostream>

#include "internal/model/Account.h"
#include "internal/model/Container.h"
#include "internal/model/Item.h"
#include "internal/model/Object.h"
#include "internal/session/VantrelFactory.h"

namespace VTN {

// Releases this session's share of the account. The four managers are plain pointers and are not
// deleted here, so their lifetime has to be managed by whoever sets them.
Vantrel::~Vantrel() = default;

// The message goes to standard output and the caller sees only the empty pointer, so a result has
// to be tested before use.
std::shared_ptr<QueryChain> Vantrel::query(std::uint64_t, std::shared_ptr<ItemEventProtocol>) {
    std::cout << "Do not inherit or implement Vantrel directly. Use VantrelInternal queryId\n";
    return nullptr;
}

std::shared_ptr<QueryChain> Vantrel::query(std::uint64_t, Filter,
                                           std::shared_ptr<ItemEventProtocol>) {
    std::cout << "Do not inherit or implement Vantrel directly. Use VantrelInternal queryFilter \n";
    return nullptr;
}

// Unlike the two query fallbacks, this one and those below print nothing; the empty result is the
// only sign that no override ran.
std::shared_ptr<QueryChain> Vantrel::queryWithPath(std::string,
                                                   std::shared_ptr<ItemEventProtocol>,
                                                   std::uint64_t) {
    return nullptr;
}

std::shared_ptr<QueryResult> Vantrel::search(std::string, std::uint64_t,
                                             std::shared_ptr<ItemEventProtocol>) {
    return nullptr;
}

std::shared_ptr<QueryResult> Vantrel::search(Filter, std::uint64_t,
                                             std::shared_ptr<ItemEventProtocol>) {
    return nullptr;
}

void Vantrel::restRequest(std::string, std::uint32_t, std::string,
                          std::shared_ptr<APIEventProtocol>) {}

void Vantrel::soapRequest(std::string, std::string, std::shared_ptr<APIEventProtocol>) {}

bool Vantrel::clearCache() { return false; }

// Returns a shared copy, so the account stays valid for the caller even after the session is gone.
std::shared_ptr<Account> Vantrel::account() const { return account_; }

std::shared_ptr<Vantrel> Vantrel::logIn(const std::string& username, const std::string& password,
                                        const std::string& tenant, const std::string& client,
                                        bool lookForLocalNode,
                                        std::shared_ptr<AccountEventProtocol> delegate) {
    // The empty string fills the host argument, which only logInHost sets.
    return VantrelFactory::getAndLogIn(username, password, tenant, client, lookForLocalNode,
                                       std::string(), std::move(delegate));
}

std::shared_ptr<Vantrel> Vantrel::logIn(const std::string& username, const std::string& password,
                                        const std::string& tenant,
                                        std::shared_ptr<AccountEventProtocol> delegate) {
    return logIn(username, password, tenant, std::string(), false, std::move(delegate));
}

std::shared_ptr<Vantrel> Vantrel::logInHost(const std::string& username,
                                            const std::string& password,
                                            const std::string& tenant, const std::string& client,
                                            const std::string& host,
                                            std::shared_ptr<AccountEventProtocol> delegate) {
    // The false switches off the local node lookup, since the host is given by the caller.
    return VantrelFactory::getAndLogIn(username, password, tenant, client, false, host,
                                       std::move(delegate));
}

// The fourth string is the host here but the client in the longer overload: logInHost(u, p, "t",
// "h", d) goes on with an empty client and "h" as host.
std::shared_ptr<Vantrel> Vantrel::logInHost(const std::string& username,
                                            const std::string& password,
                                            const std::string& tenant, const std::string& host,
                                            std::shared_ptr<AccountEventProtocol> delegate) {
    return logInHost(username, password, tenant, std::string(), host, std::move(delegate));
}

std::shared_ptr<Vantrel> Vantrel::createAccount(
    const std::string& username, const std::string& password, const std::string& email,
    const std::string& firstName, const std::string& lastName, const std::string& tenant,
    const std::string& client, std::shared_ptr<AccountEventProtocol> delegate) {
    return VantrelFactory::getAndCreateUser(username, password, email, firstName, lastName,
                                            tenant, client, std::move(delegate));
}

std::shared_ptr<Vantrel> Vantrel::createAccount(
    const std::string& username, const std::string& password, const std::string& email,
    const std::string& firstName, const std::string& lastName, const std::string& tenant,
    std::shared_ptr<AccountEventProtocol> delegate) {
    return createAccount(username, password, email, firstName, lastName, tenant, std::string(),
                         std::move(delegate));
}

// The result shares ownership with the item. The runtime check needs the full class definitions,
// hence the model includes above.
std::shared_ptr<Container> Vantrel::castContainer(const std::shared_ptr<Item>& item) {
    return std::dynamic_pointer_cast<Container>(item);
}

std::shared_ptr<Object> Vantrel::castObject(const std::shared_ptr<Item>& item) {
    return std::dynamic_pointer_cast<Object>(item);
}

}  // namespace VTN
