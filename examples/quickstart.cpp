// Quick start: log in to the service and list the root container.
//
//   quickstart <address> [user] [password] [tenant]
//
// Points the library at a service of your choosing (the local test service by default offers
// the user "demo" with password "demo" in tenant "demo"), logs in, and prints the containers
// and documents of the user's home container with their totals.
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "Network/ConnectionFactory.h"
#include "records/ItemType.h"
#include "services/AccountServiceNetwork.h"
#include "services/FolderDocumentServiceNetwork.h"

namespace {

// Requests report on the calling thread before they return, so plain fields are enough here.
class LoginEvents : public NIMB::AccountEventProtocol {
public:
    bool loggedIn = false;
    NIMB::Account account;

    void onAccountStatusChanged(std::uint32_t) override {}
    void onAccountLogin(std::uint32_t, NIMB::Account& loggedInAccount) override {
        loggedIn = true;
        account = loggedInAccount;
    }
    void onAccountLogout(std::uint32_t) override {}
    void onAccountCreated(std::uint32_t, NIMB::Account&) override {}
    void onError(std::uint32_t, std::uint32_t code, std::string reason, std::string message) override {
        std::cerr << "log-in failed: " << code << " " << reason << " " << message << "\n";
    }
    void onSyncStatusChanged(std::uint32_t, float) override {}
};

// Only the listing's two outcomes matter to this example.
class ListingEvents : public NIMB::ItemEventProtocol {
public:
    bool listed = false;

    void onFolderDocumentsLoaded(std::uint64_t, std::vector<NIMB::Folder> folders,
                                 std::vector<NIMB::Document> documents, std::uint64_t total,
                                 std::uint64_t, std::uint64_t) override {
        listed = true;
        for (const NIMB::Folder& folder : folders) {
            std::cout << "  [container] " << folder.name << " (id " << folder.id << ")\n";
        }
        for (const NIMB::Document& document : documents) {
            std::cout << "  [object]    " << document.name << " (" << document.length
                      << " bytes, " << document.mimeType << ")\n";
        }
        std::cout << total << " items in all\n";
    }
    void onLoadError(std::uint64_t, NIMB::ItemFilter, std::uint32_t, std::uint32_t code,
                     std::string reason, std::string message) override {
        std::cerr << "listing failed: " << code << " " << reason << " " << message << "\n";
    }

    void onDocumentAdded(std::uint64_t, std::uint32_t, NIMB::Document&) override {}
    void onMetadataAdded(std::uint64_t, std::uint32_t, NIMB::Document&) override {}
    void onDocumentMoved(std::uint64_t) override {}
    void onDocumentRemoved(std::uint64_t, std::uint32_t) override {}
    void onDocumentRenamed(std::uint64_t, std::uint32_t) override {}
    void onDocumentsLoaded(std::uint64_t, std::vector<NIMB::Document>, std::uint64_t,
                           std::uint64_t, std::uint64_t) override {}
    void onStreamsLoaded(std::uint64_t, std::vector<NIMB::DocumentStream>) override {}
    void onDocumentSessionLoaded(std::uint64_t, std::uint64_t, std::uint64_t,
                                 std::string) override {}
    void onFolderAdded(std::uint64_t, std::uint32_t, std::uint64_t) override {}
    void onFolderMoved(std::uint64_t, std::uint32_t) override {}
    void onFolderRemoved(std::uint64_t, std::uint32_t) override {}
    void onFolderRenamed(std::uint64_t, std::uint32_t) override {}
    void onFolderRestored(std::uint64_t, std::uint32_t) override {}
    void onFoldersLoaded(std::uint64_t, std::vector<NIMB::Folder>) override {}
    void onFolderWithPathLoaded(std::uint64_t, std::vector<NIMB::Folder>) override {}
    void onKeyValuesLoaded(std::uint64_t, std::vector<NIMB::Tag>, std::uint64_t, std::uint64_t,
                           std::uint64_t) override {}
    void onItemError(std::uint64_t, std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::string, std::string) override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 5) {
        std::cerr << "usage: " << argv[0] << " <service address> [user] [password] [tenant]\n";
        return 2;
    }
    const std::string address = argv[1];
    const std::string user = argc > 2 ? argv[2] : "demo";
    const std::string password = argc > 3 ? argv[3] : "demo";
    const std::string tenant = argc > 4 ? argv[4] : "demo";

    // A host set by the caller replaces the service's default one. Its certificate is not
    // verified (only the default host's is), which suits a local test service.
    ConnectionFactory::getInstance().setHost(address);

    // The log-in sends the plain password once; on success the library keeps the user's
    // digest key and tenant, and every later request for the user id authenticates with them.
    NIMB::AccountServiceNetwork accounts;
    LoginEvents login;
    accounts.login(user, password, tenant, "quickstart", &login, 1);
    if (!login.loggedIn) {
        return 1;
    }
    std::cout << "logged in as " << login.account.userName << " (user id "
              << login.account.userId << "), home container " << login.account.homeFolderId
              << "\n";

    // One page of the home container: sub-containers first, then as many documents as fit.
    NIMB::ItemFilter filter;
    filter.dataIds = {login.account.homeFolderId};
    filter.dataType = NIMB::ItemType::Container | NIMB::ItemType::Object;
    filter.order("title");
    filter.count = 100;
    NIMB::FolderDocumentServiceNetwork loader;
    ListingEvents listing;
    loader.load(login.account.userId, filter, &listing, 2);
    return listing.listed ? 0 : 1;
}
