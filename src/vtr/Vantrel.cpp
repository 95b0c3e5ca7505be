/*
 * Implements the public session handle as a thin layer over Impl. The static logIn and
 * createAccount overloads need no handle: they fill in the parameters their form leaves out and
 * pass everything to one asynchronous or one waiting function. The member calls first check that a
 * session is held, then forward to Impl or straight to the internal session. Overloads of logins,
 * account creation and lookups also pass the text of their own signature, picked from the tables
 * below, so table positions and overloads must be kept in step.
 */
#include "vtr/Vantrel.h"

#include <utility>

#include "internal/model/Item.h"
#include "internal/session/Vantrel.h"
#include "vtr/QuerySync.h"
#include "vtr/VantrelImpl.h"
#include "vtr/detail/CallForms.h"
#include "vtr/detail/Preconditions.h"

namespace vtr {

namespace {


// The row is the call form (kAsync, kThrowing, kErrorReturning), the column the parameter set: 0
// has three strings, 1 adds a fourth, 2 adds a bool to that, 3 a string host in its place, and 4
// the host as a C string. So kLogIn[kThrowing][2] names the waiting form that takes the bool.
constexpr const char* kLogIn[3][5] = {
    {"static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "vtr::Vantrel::LogInDelegatePtr)",
     "static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "const string&, vtr::Vantrel::LogInDelegatePtr)",
     "static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "const string&, bool, vtr::Vantrel::LogInDelegatePtr)",
     "static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "const string&, const string&, vtr::Vantrel::LogInDelegatePtr)",
     "static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "const string&, const char*, vtr::Vantrel::LogInDelegatePtr)"},
    {"static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&)",
     "static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "const string&)",
     "static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "const string&, bool)",
     "static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "const string&, const string&)",
     "static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "const string&, const char*)"},
    {"static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "vtr::Vantrel::LogInError&)",
     "static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "const string&, vtr::Vantrel::LogInError&)",
     "static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "const string&, bool, vtr::Vantrel::LogInError&)",
     "static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "const string&, const string&, vtr::Vantrel::LogInError&)",
     "static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "const string&, const char*, vtr::Vantrel::LogInError&)"},
};

// The parameter list is the same in the three forms, so unlike kLogIn one index is enough. The
// last entry spells its result as Optional of long unsigned int, matching the return type of that
// overload.
constexpr const char* kCreateAccount[3] = {
    "static vtr::UserId vtr::Vantrel::createAccount(const string&, const string&, const "
    "string&, const string&, const string&, const string&, const string&, "
    "vtr::Vantrel::CreateAccountDelegatePtr)",
    "static vtr::UserId vtr::Vantrel::createAccount(const string&, const string&, const "
    "string&, const string&, const string&, const string&, const string&)",
    "static vtr::util::Optional<long unsigned int> vtr::Vantrel::createAccount(const string&, "
    "const string&, const string&, const string&, const string&, const string&, const "
    "string&, vtr::Vantrel::CreateAccountError&)",
};

// The lookups, numbered as they are declared.
constexpr const char* kSessionLookup[16] = {
    "vtr::QueryChain vtr::Vantrel::query(vtr::ContainerId, vtr::delegate::QueryDelegatePtr)",
    "vtr::QueryChainExt vtr::Vantrel::query(vtr::ContainerId, "
    "vtr::delegate::QueryJoinDelegatePtr)",
    "vtr::QueryChainSync vtr::Vantrel::query(vtr::ContainerId)",
    "vtr::QueryChainSync vtr::Vantrel::query(vtr::ContainerId, vtr::Vantrel::QueryJoinError&)",
    "vtr::QueryChain vtr::Vantrel::query(vtr::ContainerId, vtr::Filter, "
    "vtr::delegate::QueryDelegatePtr)",
    "vtr::QueryChainExt vtr::Vantrel::query(vtr::ContainerId, vtr::Filter, "
    "vtr::delegate::QueryJoinDelegatePtr)",
    "vtr::QueryChainSync vtr::Vantrel::query(vtr::ContainerId, vtr::Filter)",
    "vtr::QueryChainSync vtr::Vantrel::query(vtr::ContainerId, vtr::Filter, "
    "vtr::Vantrel::QueryJoinError&)",
    "vtr::QueryChain vtr::Vantrel::queryWithPath(std::string, vtr::ContainerId, "
    "vtr::Vantrel::QueryDelegatePtr)",
    "vtr::QueryChain vtr::Vantrel::queryWithPath(std::string, vtr::Vantrel::QueryDelegatePtr)",
    "vtr::QueryResult vtr::Vantrel::search(std::string, vtr::ContainerId, "
    "vtr::Vantrel::QueryDelegatePtr)",
    "vtr::QueryResult vtr::Vantrel::search(std::string, vtr::ContainerId)",
    "vtr::util::Optional<vtr::QueryResult> vtr::Vantrel::search(std::string, vtr::ContainerId, "
    "vtr::Vantrel::QueryError&)",
    "vtr::QueryResult vtr::Vantrel::search(vtr::Filter, vtr::ContainerId, "
    "vtr::Vantrel::QueryDelegatePtr)",
    "vtr::QueryResult vtr::Vantrel::search(vtr::Filter, vtr::ContainerId)",
    "vtr::util::Optional<vtr::QueryResult> vtr::Vantrel::search(vtr::Filter, vtr::ContainerId, "
    "vtr::Vantrel::QueryError&)",
};

// What a parameter set leaves out. Plain literals, so that a call made while the process
// ends meets no destroyed static.
constexpr const char* kClient = "linux";
// Kept as a C string so that hostOf() can choose between it and its argument in one conditional
// expression; it becomes a std::string on return.
constexpr const char* kNoHost = "";

// A host given as a C string; a null pointer names none.
std::string hostOf(const char* host) { return host != nullptr ? host : kNoHost; }

}  // namespace

// Leaves pImpl null, which is one of the two states that operator bool reports as false.
Vantrel::Vantrel(DefaultCtor) {}

Vantrel::Vantrel(std::shared_ptr<VTN::Vantrel> session)
    : pImpl(std::make_shared<Impl>(std::move(session))) {}

// Two things can be missing: the Impl, after construction from DefaultCtor, and the session inside
// it, when the pointer given was empty. The order of the test keeps a null pImpl from being
// dereferenced.
Vantrel::operator bool() const { return pImpl && pImpl->peer; }

// The check has to come before the dereference below. Many members call this function for the
// check alone.
VTN::Vantrel& Vantrel::getVtnPeer() const {
    detail::requireHandle(static_cast<bool>(*this), "vtr::Vantrel", "*this");
    return *pImpl->peer;
}

// The shortest form: the client name, the bool and the host take their defaults, and the longer
// overloads replace them one by one. The delegate is moved, while the strings go on as references.
Vantrel Vantrel::logIn(const std::string& u, const std::string& p, const std::string& t,
                       LogInDelegatePtr d) {
    return Impl::logInAsync(u, p, t, kClient, false, kNoHost, std::move(d), kLogIn[kAsync][0]);
}

Vantrel Vantrel::logIn(const std::string& u, const std::string& p, const std::string& t,
                       const std::string& c, LogInDelegatePtr d) {
    return Impl::logInAsync(u, p, t, c, false, kNoHost, std::move(d), kLogIn[kAsync][1]);
}

Vantrel Vantrel::logIn(const std::string& u, const std::string& p, const std::string& t,
                       const std::string& c, bool edge, LogInDelegatePtr d) {
    return Impl::logInAsync(u, p, t, c, edge, kNoHost, std::move(d), kLogIn[kAsync][2]);
}

// A form that names a host has no bool parameter and passes false for it; likewise the forms with
// the bool pass no host. No overload sets both.
Vantrel Vantrel::logIn(const std::string& u, const std::string& p, const std::string& t,
                       const std::string& c, const std::string& h, LogInDelegatePtr d) {
    return Impl::logInAsync(u, p, t, c, false, h, std::move(d), kLogIn[kAsync][3]);
}

// The null pointer in the error position selects throwing. The result is a Vantrel and not an
// optional, so there is no value() to call, unlike in createAccount.
Vantrel Vantrel::logIn(const std::string& u, const std::string& p, const std::string& t) {
    return Impl::logInSync(u, p, t, kClient, false, kNoHost, nullptr, kLogIn[kThrowing][0]);
}

Vantrel Vantrel::logIn(const std::string& u, const std::string& p, const std::string& t,
                       const std::string& c) {
    return Impl::logInSync(u, p, t, c, false, kNoHost, nullptr, kLogIn[kThrowing][1]);
}

Vantrel Vantrel::logIn(const std::string& u, const std::string& p, const std::string& t,
                       const std::string& c, bool edge) {
    return Impl::logInSync(u, p, t, c, edge, kNoHost, nullptr, kLogIn[kThrowing][2]);
}

Vantrel Vantrel::logIn(const std::string& u, const std::string& p, const std::string& t,
                       const std::string& c, const std::string& h) {
    return Impl::logInSync(u, p, t, c, false, h, nullptr, kLogIn[kThrowing][3]);
}

// Passes the address of the caller's error object, which must stay alive for the length of this
// waiting call.
Vantrel Vantrel::logIn(const std::string& u, const std::string& p, const std::string& t,
                       LogInError& e) {
    return Impl::logInSync(u, p, t, kClient, false, kNoHost, &e, kLogIn[kErrorReturning][0]);
}

Vantrel Vantrel::logIn(const std::string& u, const std::string& p, const std::string& t,
                       const std::string& c, LogInError& e) {
    return Impl::logInSync(u, p, t, c, false, kNoHost, &e, kLogIn[kErrorReturning][1]);
}

Vantrel Vantrel::logIn(const std::string& u, const std::string& p, const std::string& t,
                       const std::string& c, bool edge, LogInError& e) {
    return Impl::logInSync(u, p, t, c, edge, kNoHost, &e, kLogIn[kErrorReturning][2]);
}

Vantrel Vantrel::logIn(const std::string& u, const std::string& p, const std::string& t,
                       const std::string& c, const std::string& h, LogInError& e) {
    return Impl::logInSync(u, p, t, c, false, h, &e, kLogIn[kErrorReturning][3]);
}

// Overloads for a C string host exist because of C++ conversion rules: a pointer turns into bool
// by a built-in conversion, which ranks above the constructor call that makes a std::string.
// Without them, a literal such as "host" as the fifth argument would pick the overload with the
// bool and be taken as true.
Vantrel Vantrel::logIn(const std::string& u, const std::string& p, const std::string& t,
                       const std::string& c, const char* h, LogInDelegatePtr d) {
    return Impl::logInAsync(u, p, t, c, false, hostOf(h), std::move(d), kLogIn[kAsync][4]);
}

// The same protection for the waiting form. A null h is allowed and goes through hostOf(), since
// building a std::string directly from a null pointer is undefined.
Vantrel Vantrel::logIn(const std::string& u, const std::string& p, const std::string& t,
                       const std::string& c, const char* h) {
    return Impl::logInSync(u, p, t, c, false, hostOf(h), nullptr, kLogIn[kThrowing][4]);
}

Vantrel Vantrel::logIn(const std::string& u, const std::string& p, const std::string& t,
                       const std::string& c, const char* h, LogInError& e) {
    return Impl::logInSync(u, p, t, c, false, hostOf(h), &e, kLogIn[kErrorReturning][4]);
}

// Returns a UserId at once, besides what the delegate is told later.
UserId Vantrel::createAccount(const std::string& u, const std::string& p, const std::string& e,
                              const std::string& f, const std::string& l, const std::string& t,
                              const std::string& c, CreateAccountDelegatePtr d) {
    return Impl::createAccountAsync(u, p, e, f, l, t, c, std::move(d), kCreateAccount[kAsync]);
}

UserId Vantrel::createAccount(const std::string& u, const std::string& p, const std::string& e,
                              const std::string& f, const std::string& l, const std::string& t,
                              const std::string& c) {
    // value() turns the optional of the shared waiting function into a plain id; the null error
    // pointer goes with it.
    return Impl::createAccountSync(u, p, e, f, l, t, c, nullptr, kCreateAccount[kThrowing]).value();
}

// Returns the optional as it comes, so the caller must look whether it holds an id before reading
// it.
util::Optional<unsigned long> Vantrel::createAccount(
    const std::string& u, const std::string& p, const std::string& e, const std::string& f,
    const std::string& l, const std::string& t, const std::string& c, CreateAccountError& error) {
    return Impl::createAccountSync(u, p, e, f, l, t, c, &error, kCreateAccount[kErrorReturning]);
}

// getVtnPeer() is called for its check and its result dropped: pImpl is dereferenced on the next
// line and must not be null there. The lookups below follow the same pattern. Their table
// positions are plain numbers, 0 to 15 in the order of these definitions, so a new overload in the
// middle means renumbering those after it.
QueryChain Vantrel::query(ContainerId id, delegate::QueryDelegatePtr d) {
    getVtnPeer();
    return pImpl->queryAsync(id, std::move(d), kSessionLookup[0]);
}

// The delegate's type selects the overload: a QueryJoinDelegatePtr gives a QueryChainExt, a
// QueryDelegatePtr a QueryChain.
QueryChainExt Vantrel::query(ContainerId id, delegate::QueryJoinDelegatePtr d) {
    getVtnPeer();
    return pImpl->queryAsync(id, std::move(d), kSessionLookup[1]);
}

// The waiting lookups go through the free function querySync, which gets the Impl by reference and
// the lookup's arguments last.
QueryChainSync Vantrel::query(ContainerId id) {
    getVtnPeer();
    return querySync(*pImpl, nullptr, kSessionLookup[2], id);
}

QueryChainSync Vantrel::query(ContainerId id, QueryJoinError& error) {
    getVtnPeer();
    return querySync(*pImpl, &error, kSessionLookup[3], id);
}

// The filter is taken by value and moved on, so the caller's own filter is unaffected by the
// lookup.
QueryChain Vantrel::query(ContainerId id, Filter f, delegate::QueryDelegatePtr d) {
    getVtnPeer();
    return pImpl->queryAsync(id, std::move(f), std::move(d), kSessionLookup[4]);
}

QueryChainExt Vantrel::query(ContainerId id, Filter f, delegate::QueryJoinDelegatePtr d) {
    getVtnPeer();
    return pImpl->queryAsync(id, std::move(f), std::move(d), kSessionLookup[5]);
}

QueryChainSync Vantrel::query(ContainerId id, Filter f) {
    getVtnPeer();
    return querySync(*pImpl, nullptr, kSessionLookup[6], id, std::move(f));
}

QueryChainSync Vantrel::query(ContainerId id, Filter f, QueryJoinError& error) {
    getVtnPeer();
    return querySync(*pImpl, &error, kSessionLookup[7], id, std::move(f));
}

QueryChain Vantrel::queryWithPath(std::string path, ContainerId root, QueryDelegatePtr d) {
    getVtnPeer();
    return pImpl->queryWithPathAsync(std::move(path), root, std::move(d), kSessionLookup[8]);
}

// Without a root the container id 0 is passed; apart from the signature text this is the overload
// above called with 0.
QueryChain Vantrel::queryWithPath(std::string path, QueryDelegatePtr d) {
    getVtnPeer();
    return pImpl->queryWithPathAsync(std::move(path), 0, std::move(d), kSessionLookup[9]);
}

// Returns a QueryResult straight away and also takes a delegate, whereas the two waiting forms
// that follow have the result as their one outcome.
QueryResult Vantrel::search(std::string tags, ContainerId id, QueryDelegatePtr d) {
    getVtnPeer();
    return pImpl->searchAsync(std::move(tags), id, std::move(d), kSessionLookup[10]);
}

QueryResult Vantrel::search(std::string tags, ContainerId id) {
    getVtnPeer();
    return pImpl->searchSync(std::move(tags), id, nullptr, kSessionLookup[11]).value();
}

util::Optional<QueryResult> Vantrel::search(std::string tags, ContainerId id, QueryError& error) {
    getVtnPeer();
    return pImpl->searchSync(std::move(tags), id, &error, kSessionLookup[12]);
}

// Same three forms as the search by tags, with a Filter in place of the string; Impl tells them
// apart by overloading on the first argument.
QueryResult Vantrel::search(Filter f, ContainerId id, QueryDelegatePtr d) {
    getVtnPeer();
    return pImpl->searchAsync(std::move(f), id, std::move(d), kSessionLookup[13]);
}

QueryResult Vantrel::search(Filter f, ContainerId id) {
    getVtnPeer();
    return pImpl->searchSync(std::move(f), id, nullptr, kSessionLookup[14]).value();
}

util::Optional<QueryResult> Vantrel::search(Filter f, ContainerId id, QueryError& error) {
    getVtnPeer();
    return pImpl->searchSync(std::move(f), id, &error, kSessionLookup[15]);
}

// Checks the handle directly, since the internal session is not needed here: listeners are kept by
// way of Impl. The number returned is what removeListener() expects.
std::uint64_t Vantrel::addListener(std::shared_ptr<delegate::VantrelListenerDelegate> listener) {
    detail::requireHandle(static_cast<bool>(*this), "vtr::Vantrel", "*this");
    return pImpl->addListener(std::move(listener));
}

void Vantrel::removeListener(std::uint64_t id) {
    detail::requireHandle(static_cast<bool>(*this), "vtr::Vantrel", "*this");
    pImpl->removeListener(id);
}

// The casts go through static functions of the internal session, so they work on the item's own
// pointer and need no session handle.
Container Vantrel::castContainer(Item item) {
    return Container(VTN::Vantrel::castContainer(item.getVtnPeerPtr()));
}

Object Vantrel::castObject(Item item) {
    return Object(VTN::Vantrel::castObject(item.getVtnPeerPtr()));
}

Account Vantrel::account() { return Account(getVtnPeer().account()); }
// The internal manager is dereferenced and passed by reference, so the returned handle borrows it.
// The other manager accessors do the same, and each call builds a new handle with its own Impl.
GroupManager Vantrel::groupManager() { return GroupManager(*getVtnPeer().groupManager()); }
ShareManager Vantrel::shareManager() { return ShareManager(*getVtnPeer().shareManager()); }

PublishManager Vantrel::publishManager() {
    return PublishManager(*getVtnPeer().publishManager());
}

SubscribeManager Vantrel::subscribeManager() {
    return SubscribeManager(*getVtnPeer().subscribeManager());
}

bool Vantrel::clearCache() { return getVtnPeer().clearCache(); }
// Ends the internal session but leaves pImpl in place, so this handle and its copies are not
// emptied by the call itself.
void Vantrel::terminate() { getVtnPeer().terminate(); }
std::string Vantrel::version() const { return getVtnPeer().version(); }

}  // namespace vtr
