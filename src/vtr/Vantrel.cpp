#include "vtr/Vantrel.h"

#include <utility>

#include "internal/Item.h"
#include "internal/Vantrel.h"
#include "vtr/VantrelImpl.h"
#include "vtr/detail/Preconditions.h"

namespace vtr {

namespace {

// The full signature each overload names in the failure context of its calls.
enum Form { kAsync, kThrowing, kErrorReturning };

constexpr const char* kLogIn[3][4] = {
    {"static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "vtr::Vantrel::LogInDelegatePtr)",
     "static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "const string&, vtr::Vantrel::LogInDelegatePtr)",
     "static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "const string&, bool, vtr::Vantrel::LogInDelegatePtr)",
     "static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "const string&, const string&, vtr::Vantrel::LogInDelegatePtr)"},
    {"static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&)",
     "static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "const string&)",
     "static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "const string&, bool)",
     "static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "const string&, const string&)"},
    {"static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "vtr::Vantrel::LogInError&)",
     "static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "const string&, vtr::Vantrel::LogInError&)",
     "static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "const string&, bool, vtr::Vantrel::LogInError&)",
     "static vtr::Vantrel vtr::Vantrel::logIn(const string&, const string&, const string&, "
     "const string&, const string&, vtr::Vantrel::LogInError&)"},
};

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

// What a parameter set leaves out.
const std::string kClient = "linux";
const std::string kNoHost;

}  // namespace

Vantrel::Vantrel(DefaultCtor) {}

Vantrel::Vantrel(std::shared_ptr<VTN::Vantrel> session)
    : pImpl(std::make_shared<Impl>(std::move(session))) {}

Vantrel::operator bool() const { return pImpl && pImpl->peer; }

VTN::Vantrel& Vantrel::getVtnPeer() const {
    detail::requireHandle(static_cast<bool>(*this), "vtr::Vantrel", "*this");
    return *pImpl->peer;
}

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

Vantrel Vantrel::logIn(const std::string& u, const std::string& p, const std::string& t,
                       const std::string& c, const std::string& h, LogInDelegatePtr d) {
    return Impl::logInAsync(u, p, t, c, false, h, std::move(d), kLogIn[kAsync][3]);
}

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

UserId Vantrel::createAccount(const std::string& u, const std::string& p, const std::string& e,
                              const std::string& f, const std::string& l, const std::string& t,
                              const std::string& c, CreateAccountDelegatePtr d) {
    return Impl::createAccountAsync(u, p, e, f, l, t, c, std::move(d), kCreateAccount[kAsync]);
}

UserId Vantrel::createAccount(const std::string& u, const std::string& p, const std::string& e,
                              const std::string& f, const std::string& l, const std::string& t,
                              const std::string& c) {
    return Impl::createAccountSync(u, p, e, f, l, t, c, nullptr, kCreateAccount[kThrowing]).value();
}

util::Optional<unsigned long> Vantrel::createAccount(
    const std::string& u, const std::string& p, const std::string& e, const std::string& f,
    const std::string& l, const std::string& t, const std::string& c, CreateAccountError& error) {
    return Impl::createAccountSync(u, p, e, f, l, t, c, &error, kCreateAccount[kErrorReturning]);
}

std::uint64_t Vantrel::addListener(std::shared_ptr<delegate::VantrelListenerDelegate> listener) {
    getVtnPeer();
    return pImpl->addListener(std::move(listener));
}

void Vantrel::removeListener(std::uint64_t id) {
    getVtnPeer();
    pImpl->removeListener(id);
}

Container Vantrel::castContainer(Item item) {
    return Container(VTN::Vantrel::castContainer(item.getVtnPeerPtr()));
}

Object Vantrel::castObject(Item item) {
    return Object(VTN::Vantrel::castObject(item.getVtnPeerPtr()));
}

Account Vantrel::account() { return Account(getVtnPeer().account()); }
GroupManager Vantrel::groupManager() { return GroupManager(*getVtnPeer().groupManager()); }
ShareManager Vantrel::shareManager() { return ShareManager(*getVtnPeer().shareManager()); }

PublishManager Vantrel::publishManager() {
    return PublishManager(*getVtnPeer().publishManager());
}

SubscribeManager Vantrel::subscribeManager() {
    return SubscribeManager(*getVtnPeer().subscribeManager());
}

bool Vantrel::clearCache() { return getVtnPeer().clearCache(); }
void Vantrel::terminate() { getVtnPeer().terminate(); }
std::string Vantrel::version() const { return getVtnPeer().version(); }

}  // namespace vtr
