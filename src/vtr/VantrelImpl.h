#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "vtr/QueryAsyncRetType.h"
#include "vtr/Vantrel.h"
#include "threads/Mutex.h"

namespace VTN {
class ItemEventProtocol;
}  // namespace VTN

namespace vtr {

// The implementation behind session handles: the internal session and the listeners
// registered through the handles that share this implementation. Log-in and account
// creation are written here once each, asynchronously; the waiting forms run them.
//
// Thread safety: safe for concurrent use. `listenersMutex_` guards the counter and the map;
// it is held while the hub registers or drops an adapter (order: this mutex, then the hub's
// listener mutex) and never while a listener is called.
class Vantrel::Impl {
public:
    explicit Impl(std::shared_ptr<VTN::Vantrel> peer);

    static Vantrel logInAsync(const std::string& username, const std::string& password,
                              const std::string& tenant, const std::string& client,
                              bool useEdgeNodes, const std::string& host,
                              LogInDelegatePtr delegate, const char* fnName);
    // `error` null: throws on failure. Either way a half-made session is terminated first.
    static Vantrel logInSync(const std::string& username, const std::string& password,
                             const std::string& tenant, const std::string& client,
                             bool useEdgeNodes, const std::string& host, LogInError* error,
                             const char* fnName);
    static UserId createAccountAsync(const std::string& username, const std::string& password,
                                     const std::string& email, const std::string& firstName,
                                     const std::string& lastName, const std::string& tenant,
                                     const std::string& client,
                                     CreateAccountDelegatePtr delegate, const char* fnName);
    static util::Optional<UserId> createAccountSync(
        const std::string& username, const std::string& password, const std::string& email,
        const std::string& firstName, const std::string& lastName, const std::string& tenant,
        const std::string& client, CreateAccountError* error, const char* fnName);

    // The lookups, each written once asynchronously; `fnName` is the public overload's.
    template <typename DelegatePtr>
    typename QueryAsyncRetType<DelegatePtr, false>::Type queryAsync(ContainerId containerId,
                                                                    DelegatePtr delegate,
                                                                    const char* fnName);
    template <typename DelegatePtr>
    typename QueryAsyncRetType<DelegatePtr, false>::Type queryAsync(ContainerId containerId,
                                                                    Filter filter,
                                                                    DelegatePtr delegate,
                                                                    const char* fnName);
    QueryChain queryWithPathAsync(std::string relativePath, ContainerId queryRoot,
                                  delegate::QueryDelegatePtr delegate, const char* fnName);
    QueryResult searchAsync(std::string tags, ContainerId containerId,
                            delegate::QueryDelegatePtr delegate, const char* fnName);
    QueryResult searchAsync(Filter filter, ContainerId containerId,
                            delegate::QueryDelegatePtr delegate, const char* fnName);
    // `error` null: throws on failure.
    util::Optional<QueryResult> searchSync(std::string tags, ContainerId containerId,
                                           QueryError* error, const char* fnName);
    util::Optional<QueryResult> searchSync(Filter filter, ContainerId containerId,
                                           QueryError* error, const char* fnName);

    std::uint64_t addListener(std::shared_ptr<delegate::VantrelListenerDelegate> listener);
    void removeListener(std::uint64_t id);

    const std::shared_ptr<VTN::Vantrel> peer;

private:
    NIMB::Mutex listenersMutex_;
    std::uint64_t listenerCounter_ GUARDED_BY(listenersMutex_) = 0;
    std::map<std::uint64_t, std::shared_ptr<VTN::ItemEventProtocol>> listeners_ GUARDED_BY(listenersMutex_);
};

}  // namespace vtr
