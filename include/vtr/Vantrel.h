#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vtr/Account.h"
#include "vtr/Filter.h"
#include "vtr/QueryChain.h"
#include "vtr/QueryChainExt.h"
#include "vtr/QueryChainSync.h"
#include "vtr/QueryResult.h"
#include "vtr/Container.h"
#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/GroupManager.h"
#include "vtr/Ids.h"
#include "vtr/Item.h"
#include "vtr/Object.h"
#include "vtr/PublishManager.h"
#include "vtr/ShareManager.h"
#include "vtr/SubscribeManager.h"
#include "vtr/delegate/QueryDelegates.h"
#include "vtr/delegate/SessionDelegates.h"
#include "vtr/delegate/VantrelListener.h"
#include "vtr/util/Optional.h"

namespace VTN {
class Vantrel;
}  // namespace VTN

namespace vtr {

// The session of one user with the service: the application's entry point.
//
//     auto session = vtr::Vantrel::logIn("ann", "secret", "acme");      // waits; throws
//     vtr::Container root = session.account().rootContainer();
//     ...
//     session.terminate();
//
// `logIn` and `createAccount` exist in three forms each: with a delegate (returns at once;
// the outcome reaches the delegate on a library thread), throwing (waits; throws the
// delegate's Exception on failure) and error-returning (waits; fills the ErrorInfo on
// failure). A failure names the overload used and the arguments given, never the password.
//
// A value handle: copies share one implementation, and with it the listener ids; a handle
// made anew over the same session (the one the log-in delegate receives, for instance) has
// listener ids of its own. Any use of an empty handle other than operator bool, copy,
// assignment, destruction and the two casts throws std::logic_error.
//
// The session lives as long as any of its handles does, or a log-in or account creation
// still waiting for its answer; item, group, result and manager handles do not keep it
// alive. When it ends, every request still out reports once with errorCodes::kSessionEnded
// ("Client Error", "Session has ended"), on the thread that dropped the last handle (an
// upload from memory once its transfer has let go of the buffer); a waiting form returns or
// throws with that, and later replies are dropped. After the end, item handles may still be read, but no
// operation may be started through them, a chain or a manager; group, member and role
// operations report the same error at once. Call `terminate()` before the last handle goes;
// a session that ends without it writes a warning to standard output.
//
// Inside a report (any delegate) or a listener, the application may do whatever it may do
// elsewhere: drop the last session handle, or call `terminate()` and then drop it (the report
// that runs finishes, and the session ends once it has returned, on that thread); start
// requests in any form, the waiting forms included (an operation that is reporting holds no
// other back, so the waiting form returns with its own outcome); throw (the exception ends
// there: the report counts as made, no second report follows, and the other listeners of the
// same change are still called).
//
// Thread safety: safe for concurrent use.
class VTR_EXPORT Vantrel {
public:
    class Impl;

    using LogInDelegatePtr = std::shared_ptr<delegate::LogInDelegate>;
    using LogInError = delegate::LogInDelegate::ErrorInfo;
    using CreateAccountDelegatePtr = std::shared_ptr<delegate::CreateAccountDelegate>;
    using CreateAccountError = delegate::CreateAccountDelegate::ErrorInfo;
    using QueryDelegatePtr = std::shared_ptr<delegate::QueryDelegate>;
    using QueryError = delegate::QueryDelegate::ErrorInfo;
    using QueryJoinError = delegate::QueryDelegate::ErrorInfo;

    // The empty handle.
    explicit Vantrel(DefaultCtor);
    // A new handle, with listener ids of its own, over an internal session.
    explicit Vantrel(std::shared_ptr<VTN::Vantrel> session);

    // True when the handle holds a session.
    explicit operator bool() const;
    VTN::Vantrel& getVtnPeer() const;

    // Log-in. Four sets of parameters; what a set leaves out is client "linux", no search
    // for a local node, no host. `useEdgeNodes` first looks for a node of the service on the
    // local network (up to about six seconds, on the calling thread) and uses it when one
    // answers, else the default host. A non-empty `host` is used instead of the default host
    // and no node is looked for. The host applies to every later connection of the process.
    //
    // A host may be given as a std::string or as a C string: logIn(u, p, t, c, "host") logs
    // in to "host" (a null pointer is no host). Only a bool the caller passes itself, true or
    // false, selects the `useEdgeNodes` overload; the network is searched only when it is true.
    //
    // The forms with a delegate return at once a session that is true: the root and inbox
    // containers exist at once with temporary ids, and operations on them wait for the
    // answer. The delegate receives another handle over the same session. After a failure
    // the returned handle still holds the half-made session: call terminate() and drop it.
    // The waiting forms end a half-made session themselves before they report a failure;
    // the error-returning form then returns an empty handle.
    static Vantrel logIn(const std::string& username, const std::string& password,
                         const std::string& tenant, LogInDelegatePtr delegate);
    static Vantrel logIn(const std::string& username, const std::string& password,
                         const std::string& tenant, const std::string& client,
                         LogInDelegatePtr delegate);
    static Vantrel logIn(const std::string& username, const std::string& password,
                         const std::string& tenant, const std::string& client, bool useEdgeNodes,
                         LogInDelegatePtr delegate);
    static Vantrel logIn(const std::string& username, const std::string& password,
                         const std::string& tenant, const std::string& client,
                         const std::string& host, LogInDelegatePtr delegate);
    static Vantrel logIn(const std::string& username, const std::string& password,
                         const std::string& tenant, const std::string& client, const char* host,
                         LogInDelegatePtr delegate);

    static Vantrel logIn(const std::string& username, const std::string& password,
                         const std::string& tenant);
    static Vantrel logIn(const std::string& username, const std::string& password,
                         const std::string& tenant, const std::string& client);
    static Vantrel logIn(const std::string& username, const std::string& password,
                         const std::string& tenant, const std::string& client,
                         bool useEdgeNodes);
    static Vantrel logIn(const std::string& username, const std::string& password,
                         const std::string& tenant, const std::string& client,
                         const std::string& host);
    static Vantrel logIn(const std::string& username, const std::string& password,
                         const std::string& tenant, const std::string& client, const char* host);

    static Vantrel logIn(const std::string& username, const std::string& password,
                         const std::string& tenant, LogInError& error);
    static Vantrel logIn(const std::string& username, const std::string& password,
                         const std::string& tenant, const std::string& client,
                         LogInError& error);
    static Vantrel logIn(const std::string& username, const std::string& password,
                         const std::string& tenant, const std::string& client, bool useEdgeNodes,
                         LogInError& error);
    static Vantrel logIn(const std::string& username, const std::string& password,
                         const std::string& tenant, const std::string& client,
                         const std::string& host, LogInError& error);
    static Vantrel logIn(const std::string& username, const std::string& password,
                         const std::string& tenant, const std::string& client, const char* host,
                         LogInError& error);

    // A new account on the default host. The form with a delegate returns the new user id
    // when the answer has already been applied, else 0; the delegate receives the id.
    static UserId createAccount(const std::string& username, const std::string& password,
                                const std::string& email, const std::string& firstName,
                                const std::string& lastName, const std::string& tenant,
                                const std::string& client, CreateAccountDelegatePtr delegate);
    static UserId createAccount(const std::string& username, const std::string& password,
                                const std::string& email, const std::string& firstName,
                                const std::string& lastName, const std::string& tenant,
                                const std::string& client);
    static util::Optional<unsigned long> createAccount(
        const std::string& username, const std::string& password, const std::string& email,
        const std::string& firstName, const std::string& lastName, const std::string& tenant,
        const std::string& client, CreateAccountError& error);

    // Lookups from a container id; a container handle has the same on itself.
    //
    // `query` lists the container (title order, ascending, objects and containers, the first
    // 1000, unless `filter` says otherwise). With a delegate it returns the chain at once,
    // before the result is known: the result reaches the delegate on a library thread (for
    // a listing the session holds already, a short thread of its own after about 10 ms), and
    // the chain's getQueryResult() is empty until then. With a QueryJoinDelegate the chain is
    // a QueryChainExt, whose joins report to that delegate too. The waiting forms return the
    // result with the chain for joins (QueryChainSync); the error-returning one gives a
    // failed chain on failure.
    //
    // `queryWithPath` lists the container reached by `relativePath` below `queryRoot` (the
    // account's root container when 0). The path is written unchanged right after the root's
    // id, so it starts with "/": "/docs/2020". Asynchronous only.
    //
    // `search` finds the objects of the container whose tags match `tags`, passed on
    // unchanged, or what `filter` asks for. The asynchronous form returns an empty result at
    // once; the found items reach the delegate.
    //
    // A failure names the overload and its arguments. Filters are copied: changing one after
    // the call does not change the lookup.
    QueryChain query(ContainerId containerId, delegate::QueryDelegatePtr delegate);
    QueryChainExt query(ContainerId containerId, delegate::QueryJoinDelegatePtr delegate);
    QueryChainSync query(ContainerId containerId);
    QueryChainSync query(ContainerId containerId, QueryJoinError& error);
    QueryChain query(ContainerId containerId, Filter filter, delegate::QueryDelegatePtr delegate);
    QueryChainExt query(ContainerId containerId, Filter filter,
                        delegate::QueryJoinDelegatePtr delegate);
    QueryChainSync query(ContainerId containerId, Filter filter);
    QueryChainSync query(ContainerId containerId, Filter filter, QueryJoinError& error);
    QueryChain queryWithPath(std::string relativePath, ContainerId queryRoot,
                             QueryDelegatePtr delegate);
    QueryChain queryWithPath(std::string relativePath, QueryDelegatePtr delegate);
    QueryResult search(std::string tags, ContainerId containerId, QueryDelegatePtr delegate);
    QueryResult search(std::string tags, ContainerId containerId);
    util::Optional<QueryResult> search(std::string tags, ContainerId containerId,
                                       QueryError& error);
    QueryResult search(Filter filter, ContainerId containerId, QueryDelegatePtr delegate);
    QueryResult search(Filter filter, ContainerId containerId);
    util::Optional<QueryResult> search(Filter filter, ContainerId containerId, QueryError& error);

    // Registers a listener of changes other clients make; returns its id (1 for the first of
    // this handle's implementation, never reused). The listener is called on push-listener
    // threads, never under a library lock, so it may add or remove listeners; a removal made
    // during a delivery counts from the next change. Registering one listener twice delivers
    // each change to it twice. Refuses a null listener with std::invalid_argument. The
    // session keeps its listeners until they are removed, so a listener that holds a handle
    // of its own session keeps that session alive until then.
    std::uint64_t addListener(std::shared_ptr<delegate::VantrelListenerDelegate> listener);
    // An unknown id changes nothing.
    void removeListener(std::uint64_t id);

    // The item as a container or object; a false handle when it is the other kind.
    static Container castContainer(Item item);
    static Object castObject(Item item);

    Account account();
    // The session's managers, valid while the session lives.
    GroupManager groupManager();
    ShareManager shareManager();
    PublishManager publishManager();
    SubscribeManager subscribeManager();

    // Drops everything the session has cached: later queries load from the service again.
    // Handles taken before stay readable. True when the cache was replaced.
    bool clearCache();
    // Says the application is done with the session, so that its end writes no warning, and
    // blocks the calling thread for one second. It sends nothing and stops nothing: the
    // session ends, and its requests still out report, when its last handle goes.
    void terminate();
    // The library's version, "2.1.2".
    std::string version() const;

private:
    std::shared_ptr<Impl> pImpl;
};

}  // namespace vtr
