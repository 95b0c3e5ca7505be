#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/model/Account.h"
#include "internal/model/CallbackLink.h"
#include "records/Account.h"
#include "records/Drive.h"
#include "services/AccountEventProtocol.h"
#include "threads/Mutex.h"

namespace NIMB {
class AccountServiceNetwork;
}  // namespace NIMB

namespace VTN {

class AccountEventProtocol;
class ObjectUpdater;
class Vantrel;

// The session's account: sends the log-in and the account creation and receives their
// answers. Until the log-in answer arrives it shows a root and an inbox container with
// temporary ids; the answer gives them their server ids (through the hub's accountLogin),
// turns the well-known drives into databases and then tells the caller's delegate.
//
// The hub is reached through a callback link, so an answer that comes after the hub ended is
// not handed to it. While a log-in is outstanding the account keeps the session alive
// (`setVantrelPtr`), and a queued request keeps the account alive.
//
// Safe for concurrent use: `accountMutex_` guards every field; no delegate, hub or request
// is called with it held.
class AccountInternal : public virtual Account,
                        public virtual NIMB::AccountEventProtocol,
                        public std::enable_shared_from_this<AccountInternal> {
public:
    using HubLink = CallbackLink<ObjectUpdater>;

    static constexpr int kLoggedOut = 1;
    static constexpr int kLoggedIn = 2;
    static constexpr int kFailed = 3;

    AccountInternal();
    ~AccountInternal() override;

    // The hub the account hands its containers and the log-in answer to. The plain form is
    // for a hub that outlives the account's requests.
    void setVantrel(ObjectUpdater* updater);
    void setVantrelLink(std::shared_ptr<HubLink> link);
    // Keeps the session alive until the log-in answer is delivered; empty releases it.
    void setVantrelPtr(std::shared_ptr<Vantrel> session);

    // Sends the log-in and returns the root container, which carries a temporary id until
    // the answer arrives (empty when the account's last request failed).
    std::shared_ptr<Container> logIn(const std::string& username, const std::string& password,
                                     const std::string& source, const std::string& client,
                                     std::shared_ptr<VTN::AccountEventProtocol> delegate);
    // A log-in refused before anything is sent: the account is made ready as by logIn, then
    // fails as a log-in the service refused would, on the calling thread.
    void refuseLogIn(const std::string& username, const std::string& password,
                     const std::string& source, const std::string& client,
                     std::shared_ptr<VTN::AccountEventProtocol> delegate, std::uint32_t code,
                     std::string reason, std::string message);
    void create(std::shared_ptr<VTN::AccountEventProtocol> delegate, const std::string& username,
                const std::string& password, const std::string& email,
                const std::string& firstName, const std::string& lastName,
                const std::string& source, const std::string& client);
    // Turns the drives of a log-in answer into databases (see the source for which).
    void updateDatabases(const std::map<std::string, NIMB::Drive>& drives);

    int state() const;
    std::uint64_t inboxTempId() const;

    // Account
    std::uint64_t userId() override;
    std::string username() override;
    std::string password() override;
    std::string source() override;
    std::string client() override;
    std::string firstName() override;
    std::string lastName() override;
    std::shared_ptr<Container> rootContainer() override;
    std::uint64_t tenantContainerId() override;
    std::uint64_t containerId() override;
    std::uint64_t rootDriveId() override;
    std::map<std::string, std::shared_ptr<Database>> databases() override;

    // Setters nothing in the library calls; kept for callers that fill an account by hand.
    void userId(std::uint64_t value);
    void username(const std::string& value);
    void password(const std::string& value);
    void source(const std::string& value);
    void client(const std::string& value);
    void firstName(const std::string& value);
    void lastName(const std::string& value);

    // NIMB::AccountEventProtocol, on the request's operation thread.
    void onAccountStatusChanged(std::uint32_t status) override;
    void onAccountLogin(std::uint32_t state, NIMB::Account& account) override;
    void onAccountLogout(std::uint32_t state) override;
    void onAccountCreated(std::uint32_t state, NIMB::Account& account) override;
    void onError(std::uint32_t state, std::uint32_t code, std::string reason,
                 std::string message) override;
    void onSyncStatusChanged(std::uint32_t state, float progress) override;

private:
    struct TempEntry {
        std::uint64_t serverId = 0;  // 0 until the answer tells it
        std::shared_ptr<Container> container;
    };

    // Runs `fn` on the hub when one is linked and still there.
    // Whether it ran.
    template <class Fn>
    bool withHub(Fn&& fn);
    // Ends the request: hands back the keep-alive and the delegate, for release outside the
    // lock.
    std::pair<std::shared_ptr<Vantrel>, std::shared_ptr<VTN::AccountEventProtocol>> finish();
    void queue(NIMB::Account record, bool login);
    // Records a log-in's texts and delegate and makes the root and inbox containers with
    // temporary ids; returns the request to send.
    NIMB::Account startLogIn(const std::string& username, const std::string& password,
                             const std::string& source, const std::string& client,
                             std::shared_ptr<VTN::AccountEventProtocol> delegate);

    // Made with the account, never replaced: read without the lock.
    const std::unique_ptr<NIMB::AccountServiceNetwork> accountService_;
    mutable NIMB::Mutex accountMutex_;
    std::shared_ptr<Vantrel> vantrelPtr_ GUARDED_BY(accountMutex_);
    std::shared_ptr<HubLink> hub_ GUARDED_BY(accountMutex_);
    std::shared_ptr<Container> rootContainer_ GUARDED_BY(accountMutex_);
    std::shared_ptr<VTN::AccountEventProtocol> delegate_ GUARDED_BY(accountMutex_);
    int state_ GUARDED_BY(accountMutex_) = kLoggedOut;
    bool loggingIn_ GUARDED_BY(accountMutex_) = false;  // a log-in is waiting for its answer
    std::uint64_t userId_ GUARDED_BY(accountMutex_) = 0;
    std::string username_ GUARDED_BY(accountMutex_);
    std::string password_ GUARDED_BY(accountMutex_);
    std::string source_ GUARDED_BY(accountMutex_);
    std::string client_ GUARDED_BY(accountMutex_);
    std::string firstName_ GUARDED_BY(accountMutex_);
    std::string lastName_ GUARDED_BY(accountMutex_);
    std::uint64_t rootFolderId_ GUARDED_BY(accountMutex_) = 0;
    std::uint64_t containerId_ GUARDED_BY(accountMutex_) = 0;
    std::uint64_t tenantContainerId_ GUARDED_BY(accountMutex_) = 0;
    std::uint64_t rootDriveId_ GUARDED_BY(accountMutex_) = 0;
    std::uint64_t inboxFolderId_ GUARDED_BY(accountMutex_) = 0;
    std::uint64_t inboxTempId_ GUARDED_BY(accountMutex_) = 0;
    std::map<std::uint64_t, TempEntry> tempIds_ GUARDED_BY(accountMutex_);
    std::map<std::string, std::shared_ptr<Database>> databases_ GUARDED_BY(accountMutex_);
};

}  // namespace VTN
