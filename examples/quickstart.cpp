// Quick start: log in and print the user's databases, list the home container through the
// session, create a container in it, upload a file into
// that, list it and download the file again, every request queued as an operation on the
// library's "Requests" handler.
//
//   quickstart <address> [user] [password] [tenant]
//
// Points the library at a service of your choosing (the local test service by default offers
// the user "demo" with password "demo" in tenant "demo").
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <future>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "internal/Account.h"
#include "internal/AccountEventProtocol.h"
#include "internal/Container.h"
#include "internal/Database.h"
#include "internal/Item.h"
#include "internal/ItemEventProtocol.h"
#include "internal/QueryResult.h"
#include "internal/Vantrel.h"
#include "operations/DataLoaderOperation.h"
#include "operations/FileOperation.h"
#include "operations/FolderOperation.h"
#include "operations/OperationHandler.h"
#include "services/DocumentServiceNetwork.h"
#include "services/FolderDocumentServiceNetwork.h"
#include "services/FolderServiceNetwork.h"
#include "services/TransferEventProtocol.h"

namespace {

// The session reports its log-in once, on an operation thread; main waits for it.
class LoginEvents : public VTN::AccountEventProtocol {
public:
    std::promise<bool> done;

    void onLogin(std::shared_ptr<VTN::Vantrel>) override { done.set_value(true); }
    void onError(std::uint32_t code, std::string reason, std::string message) override {
        std::cerr << "log-in failed: " << code << " " << reason << " " << message << "\n";
        done.set_value(false);
    }
};

// A listing through the session arrives once, on another thread: the listing, or empty when
// it failed.
class ListingEvents : public VTN::ItemEventProtocol {
public:
    std::promise<std::shared_ptr<VTN::QueryResult>> listed;

    void onQueryLoaded(std::shared_ptr<VTN::QueryResult> result) override {
        listed.set_value(std::move(result));
    }
    void onLoadError(VTN::Filter, std::uint32_t code, std::string reason,
                     std::string message) override {
        std::cerr << "listing failed: " << code << " " << reason << " " << message << "\n";
        listed.set_value(nullptr);
    }
};

// Item reports below arrive on the operations' own threads. Each step waits until its
// operation has ended before it reads them, so plain fields are enough here.
// The item and transfer reports this example looks at; the others are left empty.
class StorageEvents : public NIMB::ItemEventProtocol, public NIMB::TransferEventProtocol {
public:
    std::uint64_t containerId = 0;
    NIMB::Document uploaded;
    bool loaded = false;
    std::vector<NIMB::Folder> listedFolders;
    std::vector<NIMB::Document> listed;
    std::string downloadedTo;

    void onFolderAdded(std::uint64_t, std::uint32_t, std::uint64_t folderId) override {
        containerId = folderId;
    }
    void onUploadCompleted(NIMB::Document& document, std::uint64_t, std::uint64_t) override {
        uploaded = document;
    }
    void onFolderDocumentsLoaded(std::uint64_t, std::vector<NIMB::Folder> folders,
                                 std::vector<NIMB::Document> documents, std::uint64_t,
                                 std::uint64_t, std::uint64_t) override {
        loaded = true;
        listedFolders = folders;
        listed = documents;
    }
    void onDownloadCompleted(NIMB::Document&, std::uint64_t, std::string localPath,
                             std::uint64_t) override {
        downloadedTo = localPath;
    }

    // Failures.
    void onItemError(std::uint64_t, std::int32_t, std::uint32_t operation, std::uint32_t,
                     std::uint32_t code, std::string reason, std::string message) override {
        std::cerr << "operation " << operation << " failed: " << code << " " << reason << " "
                  << message << "\n";
    }
    void onLoadError(std::uint64_t, NIMB::ItemFilter, std::uint32_t, std::uint32_t code,
                     std::string reason, std::string message) override {
        std::cerr << "listing failed: " << code << " " << reason << " " << message << "\n";
    }
    void onUploadFailed(NIMB::Document&, std::uint64_t, std::uint32_t code, std::string reason,
                        std::string message) override {
        std::cerr << "upload failed: " << code << " " << reason << " " << message << "\n";
    }
    void onDownloadFailed(NIMB::Document&, std::uint64_t, std::uint32_t code, std::string reason,
                          std::string message) override {
        std::cerr << "download failed: " << code << " " << reason << " " << message << "\n";
    }

    // Not used here.
    std::string getXClientId() override { return "quickstart"; }
    void onDownloadCompleted(NIMB::Document&, std::uint64_t, unsigned char* data,
                             std::uint64_t) override {
        delete[] data;  // memory downloads hand their buffer over; this example uses none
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
    void onFolderMoved(std::uint64_t, std::uint32_t) override {}
    void onFolderRemoved(std::uint64_t, std::uint32_t) override {}
    void onFolderRenamed(std::uint64_t, std::uint32_t) override {}
    void onFolderRestored(std::uint64_t, std::uint32_t) override {}
    void onFoldersLoaded(std::uint64_t, std::vector<NIMB::Folder>) override {}
    void onFolderWithPathLoaded(std::uint64_t, std::vector<NIMB::Folder>) override {}
    void onKeyValuesLoaded(std::uint64_t, std::vector<NIMB::Tag>, std::uint64_t, std::uint64_t,
                           std::uint64_t) override {}
};

// Hands the operation to the "Requests" handler, which runs it on a thread of its own, and
// waits until it (and anything else queued) has ended.
void runQueued(NIMB::Operation* operation) {
    NIMB::OperationHandler* requests = NIMB::OperationHandler::getHandler("Requests");
    requests->queueOperation(operation);  // the handler owns and deletes it
    requests->waitForOperationsToFinish();
}

// Lists one page of a container (its sub-containers, then its objects) and prints it. False
// when the listing failed.
bool listContainer(NIMB::DataService& loader, std::uint64_t user, std::uint64_t containerId,
                   StorageEvents& events) {
    events.loaded = false;
    NIMB::ItemFilter filter;
    filter.userId = user;
    filter.dataIds = {containerId};
    auto* list = new NIMB::DataLoaderOperation(NIMB::OperationHandler::createId(), filter, &events);
    list->setService(&loader);
    runQueued(list);
    for (const NIMB::Folder& folder : events.listedFolders) {
        std::cout << "  [container] " << folder.name << "\n";
    }
    for (const NIMB::Document& document : events.listed) {
        std::cout << "  [object] " << document.name << " (" << document.length << " bytes)\n";
    }
    return events.loaded;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 5) {
        std::cerr << "usage: " << argv[0] << " <service address> [user] [password] [tenant]\n";
        return 2;
    }
    // The service objects hold no state; one of each serves every operation.
    NIMB::FolderServiceNetwork folders;
    NIMB::DocumentServiceNetwork documents;
    NIMB::FolderDocumentServiceNetwork loader;
    using NIMB::OperationHandler;

    // 1. Log in through the session, at the given host. A host set by the caller replaces the
    //    service's default one for the whole process; its certificate is not verified (only
    //    the default host's is), which suits a local test service.
    auto login = std::make_shared<LoginEvents>();
    auto answered = login->done.get_future();
    auto session = VTN::Vantrel::logInHost(argc > 2 ? argv[2] : "demo", argc > 3 ? argv[3] : "demo",
                                           argc > 4 ? argv[4] : "demo", "quickstart", argv[1],
                                           login);
    const bool loggedIn = answered.get();
    if (!loggedIn) {
        session->terminate();
        return 1;
    }
    const auto account = session->account();
    const std::uint64_t user = account->userId();
    const std::uint64_t home = account->rootContainer()->id();
    std::cout << "logged in as " << account->username() << " (user id " << user << ")\n";
    for (const auto& [name, database] : account->databases()) {
        std::cout << "  [database] " << name << ": container " << database->rootContainer()->id()
                  << " (" << database->rootContainer()->name() << ")\n";
    }

    // 2. List the home container, the root of the user's own storage, through the session:
    //    it is loaded into the session's cache, and the same query again is answered from it.
    auto listing = std::make_shared<ListingEvents>();
    auto listed = listing->listed.get_future();
    session->query(home, listing);
    const std::shared_ptr<VTN::QueryResult> root = listed.get();
    if (root == nullptr) {
        session->terminate();
        return 1;
    }
    std::cout << "home container " << home << " (" << root->totalCount() << " items):\n";
    for (const auto& item : root->getItemsSnapshot()) {
        const bool container = item->type() == VTN::ItemType::Container;
        std::cout << "  [" << (container ? "container" : "object") << "] " << item->name() << "\n";
    }
    StorageEvents events;

    // 3. Create a container in the home container.
    auto* create = new NIMB::FolderOperation(OperationHandler::createId(), &folders, &events);
    create->setupCreate(user, home, "Quickstart " + std::to_string(getpid()));
    runQueued(create);
    if (events.containerId == 0) {
        session->terminate();
        return 1;
    }
    std::cout << "created container " << events.containerId << "\n";

    // 4. Upload a local file into it. A transfer with a directory goes through a file in it
    //    (directory + name); without one, through memory.
    const std::string local = std::filesystem::temp_directory_path() / ("quickstart-" + std::to_string(getpid()));
    std::filesystem::create_directories(local + "/downloaded");
    const std::string content = "Hello from the quick start.\n";
    std::ofstream(local + "/hello.txt") << content;
    NIMB::Document hello("hello.txt");
    hello.folderId = events.containerId;
    hello.ownerId = user;
    hello.length = content.size();
    auto* upload = new NIMB::FileOperation(OperationHandler::createId(), &documents);
    upload->setupUpload(hello, local + "/", &events);
    runQueued(upload);
    std::cout << "uploaded " << events.uploaded.name << " as object " << events.uploaded.id << "\n";

    // 5. List the new container.
    std::cout << "container " << events.containerId << ":\n";
    if (!listContainer(loader, user, events.containerId, events) || events.listed.empty()) {
        session->terminate();
        return 1;
    }

    // 6. Download the listed object again, into another directory.
    NIMB::Document found = events.listed.front();
    found.ownerId = user;
    auto* download = new NIMB::FileOperation(OperationHandler::createId(), &documents);
    download->setupDownload(found, local + "/downloaded/", &events);
    runQueued(download);
    const bool same = !events.downloadedTo.empty() && readFile(events.downloadedTo) == content;
    std::cout << "downloaded to " << events.downloadedTo << (same ? ": same content\n" : ": differs\n");

    std::filesystem::remove_all(local);
    session->terminate();
    return same ? 0 : 1;
}
