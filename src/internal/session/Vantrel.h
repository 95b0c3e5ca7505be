#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "internal/model/Filter.h"

namespace VTN {

class Account;
class AccountEventProtocol;
class APIEventProtocol;
class Container;
class GroupManager;
class Item;
class ItemEventProtocol;
class Object;
class PublishManager;
class QueryChain;
class QueryResult;
class ShareManager;
class SubscribeManager;

// The internal session: what the public session handle holds for one user. It hands out the
// account and the four managers, keeps the item listeners, starts queries, searches and raw
// requests, and is terminated by its owner. The class-level entry points open a session.
//
// The session hub implements every operation; the defaults here only stand in.
class Vantrel {
public:
    Vantrel() = default;
    virtual ~Vantrel();

    Vantrel(const Vantrel&) = delete;
    Vantrel& operator=(const Vantrel&) = delete;

    virtual void addListener(std::shared_ptr<ItemEventProtocol> listener) = 0;
    virtual void removeListener(std::shared_ptr<ItemEventProtocol> listener) = 0;
    virtual std::shared_ptr<QueryChain> query(std::uint64_t containerId,
                                              std::shared_ptr<ItemEventProtocol> delegate);
    virtual std::shared_ptr<QueryChain> query(std::uint64_t containerId, Filter filter,
                                              std::shared_ptr<ItemEventProtocol> delegate);
    virtual std::shared_ptr<QueryChain> queryWithPath(std::string path,
                                                      std::shared_ptr<ItemEventProtocol> delegate,
                                                      std::uint64_t startContainerId);
    virtual std::shared_ptr<QueryResult> search(std::string text, std::uint64_t containerId,
                                                std::shared_ptr<ItemEventProtocol> delegate);
    virtual std::shared_ptr<QueryResult> search(Filter filter, std::uint64_t containerId,
                                                std::shared_ptr<ItemEventProtocol> delegate);
    virtual void restRequest(std::string path, std::uint32_t method, std::string contentType,
                             std::shared_ptr<APIEventProtocol> delegate);
    virtual void soapRequest(std::string action, std::string body,
                             std::shared_ptr<APIEventProtocol> delegate);
    // True when the cache was replaced.
    virtual bool clearCache();
    virtual void terminate() = 0;

    std::shared_ptr<Account> account() const;
    ShareManager* shareManager() const { return shareManager_; }
    GroupManager* groupManager() const { return groupManager_; }
    PublishManager* publishManager() const { return publishManager_; }
    SubscribeManager* subscribeManager() const { return subscribeManager_; }
    static std::string version() { return "2.1.2"; }

    // Open a session; the outcome reaches the delegate later, on an operation thread.
    static std::shared_ptr<Vantrel> logIn(const std::string& username,
                                          const std::string& password,
                                          const std::string& tenant, const std::string& client,
                                          bool lookForLocalNode,
                                          std::shared_ptr<AccountEventProtocol> delegate);
    static std::shared_ptr<Vantrel> logIn(const std::string& username,
                                          const std::string& password,
                                          const std::string& tenant,
                                          std::shared_ptr<AccountEventProtocol> delegate);
    static std::shared_ptr<Vantrel> logInHost(const std::string& username,
                                              const std::string& password,
                                              const std::string& tenant,
                                              const std::string& client, const std::string& host,
                                              std::shared_ptr<AccountEventProtocol> delegate);
    static std::shared_ptr<Vantrel> logInHost(const std::string& username,
                                              const std::string& password,
                                              const std::string& tenant, const std::string& host,
                                              std::shared_ptr<AccountEventProtocol> delegate);
    static std::shared_ptr<Vantrel> createAccount(
        const std::string& username, const std::string& password, const std::string& email,
        const std::string& firstName, const std::string& lastName, const std::string& tenant,
        const std::string& client, std::shared_ptr<AccountEventProtocol> delegate);
    static std::shared_ptr<Vantrel> createAccount(
        const std::string& username, const std::string& password, const std::string& email,
        const std::string& firstName, const std::string& lastName, const std::string& tenant,
        std::shared_ptr<AccountEventProtocol> delegate);

    // The item as a container or an object; empty when it is the other kind or empty.
    static std::shared_ptr<Container> castContainer(const std::shared_ptr<Item>& item);
    static std::shared_ptr<Object> castObject(const std::shared_ptr<Item>& item);

protected:
    ShareManager* shareManager_ = nullptr;
    GroupManager* groupManager_ = nullptr;
    PublishManager* publishManager_ = nullptr;
    SubscribeManager* subscribeManager_ = nullptr;
    // Written by the hub only while no other thread can see it: at construction and when an
    // account is created, before the request is queued.
    std::shared_ptr<Account> account_;
};

}  // namespace VTN
