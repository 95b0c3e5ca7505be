/*
 * Joins the public session handle to the internal VTN session. Starting calls check the caller's
 * texts, wrap the delegate in an adapter and hand that to the internal call, whose answer comes
 * back through the adapter, possibly on another thread. The waiting forms run their asynchronous
 * twins through detail::runSync and take the result from the delegate, not from the value the twin
 * returns. Listeners are kept as adapters under numeric ids, because removal has to hand the
 * session the same adapter that was registered.
 */
#include "vtr/VantrelImpl.h"

#include <condition_variable>
#include <exception>
#include <ostream>
#include <utility>

#include "internal/model/Account.h"
#include "internal/model/AccountEventProtocol.h"
#include "internal/model/Container.h"
#include "internal/model/Filter.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/model/Object.h"
#include "internal/queries/QueryChain.h"
#include "internal/queries/QueryResult.h"
#include "internal/session/Vantrel.h"
#include "internal/session/VantrelFactory.h"
#include "vtr/delegate/Error.h"
#include "vtr/detail/AdapterCore.h"
#include "vtr/detail/Preconditions.h"
#include "vtr/detail/QueryStart.h"
#include "vtr/detail/RunSync.h"
#include "vtr/detail/TextRefusal.h"
#include "vtr/util/Context.h"

namespace vtr {

namespace {

// Shared by the check of the listener in addListener and the report of what a listener throws, so
// both name the same public function.
constexpr const char* kAddListener =
    "uint64_t vtr::Vantrel::addListener(std::shared_ptr<vtr::delegate::VantrelListenerDelegate>)";

// Turns the account's answer to a log-in into the one report of the caller's delegate. The
// delegate receives a handle of its own over the reported session.
class LogInAdapter final : public VTN::AccountEventProtocol {
public:
    LogInAdapter(Vantrel::LogInDelegatePtr delegate, util::Context context)
        : core_(std::move(delegate), std::move(context)) {}

    void onLogin(std::shared_ptr<VTN::Vantrel> session) override {
        core_.succeed(Vantrel(std::move(session)));
    }
    void onError(std::uint32_t code, std::string reason, std::string message) override {
        core_.fail(delegate::Error(code, std::move(reason), std::move(message)));
    }

private:
    detail::AdapterCore<delegate::LogInDelegate> core_;
};

// Turns the account's answer to an account creation into the one report of the caller's
// delegate. The new user id is read from the session, which is known only once the
// internal call has returned: an answer that comes first waits for it. Nobody else holds
// that session, so the adapter keeps it alive until the account has answered and let the
// adapter go.
class CreateAccountAdapter final : public VTN::AccountEventProtocol {
public:
    CreateAccountAdapter(Vantrel::CreateAccountDelegatePtr delegate, util::Context context)
        : core_(std::move(delegate), std::move(context)) {}

    // Has to be called once the internal call has returned, since onCreated blocks until then. The
    // waiters are notified after the lock is released, so a woken thread does not run straight
    // into a mutex that is still held.
    void sessionStarted(const std::shared_ptr<VTN::Vantrel>& session) {
        {
            NIMB::MutexLock lock(sessionMutex_);
            session_ = session;
            // The flag, not the pointer, is what onCreated waits for: it says that the internal
            // call has returned. It is set under the same lock as the pointer, so whoever sees it
            // true also sees the session.
            started_ = true;
        }
        sessionKnown_.notify_all();
    }

    // May run before createAccountAsync has got its session back. In that case it must be on
    // another thread than createAccountAsync, because that thread is the one that ends the wait.
    void onCreated() override {
        std::shared_ptr<VTN::Vantrel> session;
        {
            NIMB::MutexLock lock(sessionMutex_);
            // The loop covers both a wake-up without cause and an answer that comes late: if the
            // session is already known, the wait is skipped.
            while (!started_) {
                lock.wait(sessionKnown_);
            }
            // Copied out so that the delegate is called with the mutex free and the session stays
            // alive during the call.
            session = session_;
        }
        core_.succeed(UserId(session->account()->userId()));
    }
    // A failure needs no user id, so it does not wait and can reach the delegate before
    // sessionStarted has run.
    void onError(std::uint32_t code, std::string reason, std::string message) override {
        core_.fail(delegate::Error(code, std::move(reason), std::move(message)));
    }

private:
    detail::AdapterCore<delegate::CreateAccountDelegate> core_;
    NIMB::Mutex sessionMutex_;
    std::condition_variable sessionKnown_;
    std::shared_ptr<VTN::Vantrel> session_ GUARDED_BY(sessionMutex_);
    // Goes from false to true once and is not reset.
    bool started_ GUARDED_BY(sessionMutex_) = false;
};

// One registered listener: each change the session applies becomes a public handle and one
// call of the caller's listener. What the listener throws stops here.
class ListenerAdapter final : public VTN::ItemEventProtocol {
public:
    explicit ListenerAdapter(std::shared_ptr<delegate::VantrelListenerDelegate> listener)
        : listener_(std::move(listener)) {}

    // The public handle is built inside the lambda, so an exception from building it is caught by
    // deliver just like one from the listener.
    void onObjectAdded(std::shared_ptr<VTN::Object> object) override {
        deliver([&] { listener_->onRemoteObjectAdded(Object(std::move(object))); });
    }
    void onObjectMoved(std::shared_ptr<VTN::Object> object) override {
        deliver([&] { listener_->onRemoteObjectMoved(Object(std::move(object))); });
    }
    // A removal brings no object, so the listener gets the id and the last name instead of a
    // handle.
    void onObjectRemoved(std::uint64_t id, std::string name) override {
        deliver([&] { listener_->onRemoteObjectRemoved(id, std::move(name)); });
    }
    void onObjectRenamed(std::shared_ptr<VTN::Object> object) override {
        deliver([&] { listener_->onRemoteObjectRenamed(Object(std::move(object))); });
    }
    void onContainerAdded(std::shared_ptr<VTN::Container> container) override {
        deliver([&] { listener_->onRemoteContainerAdded(Container(std::move(container))); });
    }
    void onContainerMoved(std::shared_ptr<VTN::Container> container) override {
        deliver([&] { listener_->onRemoteContainerMoved(Container(std::move(container))); });
    }
    void onContainerRemoved(std::uint64_t id, std::string name) override {
        deliver([&] { listener_->onRemoteContainerRemoved(id, std::move(name)); });
    }
    void onContainerRenamed(std::shared_ptr<VTN::Container> container) override {
        deliver([&] { listener_->onRemoteContainerRenamed(Container(std::move(container))); });
    }

private:
    // Runs the call at once on the thread that brought the event, which is why the lambdas may
    // capture the handler's parameters by reference. Being noexcept, it ends the process if
    // writing the report throws as well.
    template <typename Call>
    void deliver(Call&& call) noexcept {
        try {
            call();
        } catch (const std::exception& e) {
            detail::writeDelegateException(context_, e.what());
        } catch (...) {
            // Something thrown that does not derive from std::exception has no what(), so a fixed
            // text takes its place.
            detail::writeDelegateException(context_, "an exception of unknown type");
        }
    }

    const std::shared_ptr<delegate::VantrelListenerDelegate> listener_;
    // Made with a default-constructed writer, as there are no call parameters to describe; the
    // function name is what identifies the report.
    const util::Context context_{util::Context::Writer(), kAddListener};
};

// Ends the session a failed waiting log-in made, before the failure is reported.
void terminateHalfMade(const Vantrel& session) {
    // The handle is still empty if the log-in threw before returning one, and then there is no
    // peer to terminate.
    if (session) session.getVtnPeer().terminate();
}

}  // namespace

// Inside the parentheses `peer` is the parameter, outside it is the member. Code added to the body
// would see the moved-from parameter, so it would have to write this->peer.
Vantrel::Impl::Impl(std::shared_ptr<VTN::Vantrel> peer) : peer(std::move(peer)) {}

// Returns a handle as soon as the log-in has been started; the outcome arrives through the
// delegate.
Vantrel Vantrel::Impl::logInAsync(const std::string& username, const std::string& password,
                                  const std::string& tenant, const std::string& client,
                                  bool useEdgeNodes, const std::string& host,
                                  LogInDelegatePtr delegate, const char* fnName) {
    // The lambda holds copies because the text may be written after the caller's strings are gone.
    // The password is not part of it. For username ann, tenant t, client c, edge nodes on and no
    // host it writes: Failed to login as username="ann", tenant="t", client="c", useEdgeNodes="1",
    // host="".
    util::Context context(
        [username, tenant, client, useEdgeNodes, host](std::ostream& out) {
            out << "Failed to login as username=\"" << username << "\", tenant=\"" << tenant
                << "\", client=\"" << client << "\", useEdgeNodes=\""
                << (useEdgeNodes ? 1 : 0) << "\", host=\"" << host << '"';
        },
        fnName);
    // Made before the texts are checked, since a refused log-in reports through the same adapter
    // as a started one.
    auto adapter = std::make_shared<LogInAdapter>(std::move(delegate), std::move(context));
    // A refused log-in still makes its session, which fails as a refused log-in does.
    if (auto refusal = detail::uncarriedText({{"username", username},
                                              {"password", password},
                                              {"tenant", tenant},
                                              {"client", client}})) {
        return Vantrel(VTN::VantrelFactory::getRefusedLogIn(
            username, password, tenant, client, adapter, refusal->errorCode,
            std::move(refusal->reason), std::move(refusal->message)));
    }
    // An explicit host takes the second call, which is not given useEdgeNodes: with a host set,
    // the flag shows up in the error text but does not steer the connection.
    std::shared_ptr<VTN::Vantrel> session =
        host.empty()
            ? VTN::Vantrel::logIn(username, password, tenant, client, useEdgeNodes, adapter)
            : VTN::Vantrel::logInHost(username, password, tenant, client, host, adapter);
    return Vantrel(std::move(session));
}

// Two handles are in play: `started`, returned by logInAsync, and `session`, reported to the
// waiting delegate. Success returns the reported one; both failure paths use `started` to end what
// was begun.
Vantrel Vantrel::Impl::logInSync(const std::string& username, const std::string& password,
                                 const std::string& tenant, const std::string& client,
                                 bool useEdgeNodes, const std::string& host, LogInError* error,
                                 const char* fnName) {
    // Declared outside the try block so that the catch clause and the code after it can both reach
    // the session.
    Vantrel started{DefaultCtor{}};
    try {
        util::Optional<Vantrel> session =
            detail::runSync<delegate::LogInDelegate>(error, [&](auto waiting) {
                started = logInAsync(username, password, tenant, client, useEdgeNodes, host,
                                     std::move(waiting), fnName);
            });
        if (session) return std::move(session).value();
    } catch (...) {
        // Covers the throwing form: the session is ended first, then the same exception goes on to
        // the caller.
        terminateHalfMade(started);
        throw;
    }
    // Reached when runSync came back empty without throwing, so the failure is in `error` and the
    // caller gets an empty handle.
    terminateHalfMade(started);
    return Vantrel(DefaultCtor{});
}

// Returns the new user id without waiting for the account's answer, so having an id does not yet
// mean that the account was created.
UserId Vantrel::Impl::createAccountAsync(const std::string& username,
                                         const std::string& password, const std::string& email,
                                         const std::string& firstName,
                                         const std::string& lastName, const std::string& tenant,
                                         const std::string& client,
                                         CreateAccountDelegatePtr delegate, const char* fnName) {
    // Password, email and the first and last name are left out of the text, though all of them are
    // checked below.
    util::Context context(
        [username, tenant, client](std::ostream& out) {
            out << "Failed to create an account username=\"" << username << "\", tenant=\""
                << tenant << "\", and client=\"" << client << '"';
        },
        fnName);
    // Has to come before the adapter is made: the check still needs the delegate and the context,
    // and both are moved from after that.
    if (detail::refused(delegate, context,
                        detail::uncarriedText({{"username", username},
                                               {"password", password},
                                               {"email", email},
                                               {"firstName", firstName},
                                               {"lastName", lastName},
                                               {"tenant", tenant},
                                               {"client", client}}))) {
        // Zero stands for an account creation that was not started.
        return 0;
    }
    auto adapter =
        std::make_shared<CreateAccountAdapter>(std::move(delegate), std::move(context));
    const std::shared_ptr<VTN::Vantrel> session = VTN::Vantrel::createAccount(
        username, password, email, firstName, lastName, tenant, client, adapter);
    // Releases an onCreated that is already waiting. Any early return added between the internal
    // call and this line would leave it blocked.
    adapter->sessionStarted(session);
    return session->account()->userId();
}

// The id returned by createAccountAsync is dropped on purpose: it exists before the outcome does,
// while the one passed to the delegate comes with success.
util::Optional<UserId> Vantrel::Impl::createAccountSync(
    const std::string& username, const std::string& password, const std::string& email,
    const std::string& firstName, const std::string& lastName, const std::string& tenant,
    const std::string& client, CreateAccountError* error, const char* fnName) {
    return detail::runSync<delegate::CreateAccountDelegate>(error, [&](auto waiting) {
        createAccountAsync(username, password, email, firstName, lastName, tenant, client,
                           std::move(waiting), fnName);
    });
}

// The listener is checked and wrapped before the lock is taken, so a throw there uses up no id.
// Ids count up from 1: the first listener gets 1, the second 2.
std::uint64_t Vantrel::Impl::addListener(
    std::shared_ptr<delegate::VantrelListenerDelegate> listener) {
    auto adapter =
        std::make_shared<ListenerAdapter>(detail::requireDelegate(std::move(listener), kAddListener));
    NIMB::MutexLock lock(listenersMutex_);
    const std::uint64_t id = ++listenerCounter_;
    // The map keeps its own reference to the adapter; the next line moves the local one into the
    // session.
    listeners_.emplace(id, adapter);
    peer->addListener(std::move(adapter));
    return id;
}

// An id that is unknown or was already removed is ignored, so removing twice does no harm.
void Vantrel::Impl::removeListener(std::uint64_t id) {
    NIMB::MutexLock lock(listenersMutex_);
    const auto entry = listeners_.find(id);
    if (entry == listeners_.end()) return;
    // Comes before the erase, which would invalidate `entry` and the adapter pointer read from it.
    peer->removeListener(entry->second);
    listeners_.erase(entry);
}

// The delegate type picks the return type: a QueryDelegatePtr gives a QueryChain, a
// QueryJoinDelegatePtr a QueryChainExt. The starting lambda takes `auto` because the adapter type
// differs with it.
template <typename DelegatePtr>
typename QueryAsyncRetType<DelegatePtr, false>::Type Vantrel::Impl::queryAsync(
    ContainerId containerId, DelegatePtr delegate, const char* fnName) {
    return detail::startQuery(
        [containerId](std::ostream& out) {
            out << "Failed to query container with id=" << containerId;
        },
        fnName, std::move(delegate),
        [&](auto adapter) { return peer->query(containerId, std::move(adapter)); });
}

template <typename DelegatePtr>
typename QueryAsyncRetType<DelegatePtr, false>::Type Vantrel::Impl::queryAsync(
    ContainerId containerId, Filter filter, DelegatePtr delegate, const char* fnName) {
    // The writer holds its own copy of the filter, as the context may be written after this call
    // has returned.
    return detail::startQuery(
        [containerId, filter](std::ostream& out) {
            out << "Failed to query container with id=" << containerId << ", and filter="
                << filter;
        },
        fnName, std::move(delegate), [&](auto adapter) {
            // Dereferences the filter's peer, so the filter must have one.
            return peer->query(containerId, *filter.getVtnPeer(), std::move(adapter));
        },
        detail::uncarriedText({{"filter.query", filter.getQuery()}}));
}

// The template bodies live in this file, so each pair of overload and delegate type used elsewhere
// has to be instantiated here; a new delegate type without its line fails at link time.
template QueryChain Vantrel::Impl::queryAsync(ContainerId, delegate::QueryDelegatePtr,
                                              const char*);
template QueryChainExt Vantrel::Impl::queryAsync(ContainerId, delegate::QueryJoinDelegatePtr,
                                                 const char*);
template QueryChain Vantrel::Impl::queryAsync(ContainerId, Filter, delegate::QueryDelegatePtr,
                                              const char*);
template QueryChainExt Vantrel::Impl::queryAsync(ContainerId, Filter,
                                                 delegate::QueryJoinDelegatePtr, const char*);

QueryChain Vantrel::Impl::queryWithPathAsync(std::string relativePath, ContainerId queryRoot,
                                             delegate::QueryDelegatePtr delegate,
                                             const char* fnName) {
    return detail::startQuery(
        [relativePath, queryRoot](std::ostream& out) {
            out << "Failed to query with path relativePath=\"" << relativePath
                << "\", and queryRoot=" << queryRoot;
        },
        fnName, std::move(delegate), [&](auto adapter) {
            // The move happens when startQuery calls the lambda. By then the text check below, an
            // argument of the same call, has already read the path intact.
            return peer->queryWithPath(std::move(relativePath), std::move(adapter), queryRoot);
        },
        detail::uncarriedText({{"relativePath", relativePath}}));
}

// Goes through startSearch and so gives a single QueryResult instead of a chain. With container 12
// and tags red the error text ends in: containerId=12, and tags="red".
QueryResult Vantrel::Impl::searchAsync(std::string tags, ContainerId containerId,
                                       delegate::QueryDelegatePtr delegate, const char* fnName) {
    return detail::startSearch(
        [tags, containerId](std::ostream& out) {
            out << "Failed to search for with containerId=" << containerId << ", and tags=\""
                << tags << '"';
        },
        fnName, std::move(delegate), [&](auto adapter) {
            return peer->search(std::move(tags), containerId, std::move(adapter));
        },
        detail::uncarriedText({{"tags", tags}}));
}

// Differs from the tag search in what is checked: the filter's query text, reported under the name
// filter.query.
QueryResult Vantrel::Impl::searchAsync(Filter filter, ContainerId containerId,
                                       delegate::QueryDelegatePtr delegate, const char* fnName) {
    return detail::startSearch(
        [filter, containerId](std::ostream& out) {
            out << "Failed to search for with containerId=" << containerId << ", and filter="
                << filter;
        },
        fnName, std::move(delegate), [&](auto adapter) {
            return peer->search(*filter.getVtnPeer(), containerId, std::move(adapter));
        },
        detail::uncarriedText({{"filter.query", filter.getQuery()}}));
}

// The QueryResult that searchAsync returns is dropped; the caller gets the one reported to the
// waiting delegate.
util::Optional<QueryResult> Vantrel::Impl::searchSync(std::string tags, ContainerId containerId,
                                                      QueryError* error, const char* fnName) {
    return detail::runSync<delegate::QueryDelegate>(error, [&](auto waiting) {
        // Moves the captured tags away, so this lambda is good for one run.
        searchAsync(std::move(tags), containerId, std::move(waiting), fnName);
    });
}

util::Optional<QueryResult> Vantrel::Impl::searchSync(Filter filter, ContainerId containerId,
                                                      QueryError* error, const char* fnName) {
    return detail::runSync<delegate::QueryDelegate>(error, [&](auto waiting) {
        searchAsync(std::move(filter), containerId, std::move(waiting), fnName);
    });
}

}  // namespace vtr
