// A process exits while its operations wait for a server that never answers: two transfers
// (a download into a folder, an upload from a file), two stream listings, a container listing
// and a folder creation. The exit must be quick and clean: every operation reports once, the
// process ends with the status it asked for, and under the address sanitizer nothing is left
// for the leak check (the operation threads end, with what OpenSSL keeps for them, before the
// process's static state goes). The process is one of its own, started from this binary, with
// nothing in it but the client: the service runs in the test's process.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "LocalService.h"
#include "PrivateDirectory.h"
#include "Network/ConnectionFactory.h"
#include "model/StorageModel.h"
#include "operations/DataLoaderOperation.h"
#include "operations/FileOperation.h"
#include "operations/FolderOperation.h"
#include "operations/OperationHandler.h"
#include "services/DocumentServiceNetwork.h"
#include "services/FolderDocumentServiceNetwork.h"
#include "services/FolderServiceNetwork.h"
#include "support/ChildRun.h"
#include "support/WaitBounds.h"
#include "support/RecordingItemEvents.h"
#include "support/TransferRecorder.h"

// Named: the test executable is built as one unit, and its files' anonymous namespaces meet.
namespace exit_with_stalled_server {

using NIMB::OperationHandler;
using vt::testing::RequestMatch;

constexpr const char* kChild = "VT_EXIT_WITH_STALLED_SERVER_CHILD";
// The address of the test's service, for the child.
constexpr const char* kServiceAddress = "VT_EXIT_WITH_STALLED_SERVER_ADDRESS";
constexpr std::uint64_t kUserId = 41;
constexpr std::uint64_t kFolderId = 5;

void say(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, text.data(), text.size());
}

// The operation `Kind`, saying at its deletion (right after its report) how many final reports
// its receiver had: one line "<name> reported <n>".
template <typename Kind>
class Telling : public Kind {
public:
    template <typename... Args>
    Telling(std::string name, std::function<std::size_t()> reports, Args&&... args)
        : Kind(std::forward<Args>(args)...), name_(std::move(name)), reports_(std::move(reports)) {}
    ~Telling() override { say(name_ + " reported " + std::to_string(reports_())); }

private:
    const std::string name_;
    const std::function<std::size_t()> reports_;
};

std::size_t finalTransferNotices(const TransferRecorder& recorder) {
    std::size_t count = 0;
    for (const std::string& call : recorder.log.calls()) {
        if (call.rfind("chunk", 0) != 0) ++count;
    }
    return count;
}

NIMB::Document document(std::uint64_t id, const std::string& name) {
    NIMB::Document d(name);
    d.id = id;
    d.folderId = kFolderId;
    d.ownerId = kUserId;
    d.length = 5;
    return d;
}

// Every receiver of the child's operations; never destroyed, as they may report while the
// process's statics go.
struct Receivers {
    TransferRecorder downloaded;
    TransferRecorder uploaded;
    RecordingItemEvents streams[2];
    RecordingItemEvents listed;
    RecordingItemEvents created;
};

// Run only as the child of the case below.
TEST(ExitWithStalledServerChild, SixOperationsWaitWhenTheProcessExits) {
    if (std::getenv(kChild) == nullptr) GTEST_SKIP() << "runs as a child process only";
    const char* address = std::getenv(kServiceAddress);
    ASSERT_NE(address, nullptr);
    ConnectionFactory& factory = ConnectionFactory::getInstance();
    factory.setHost(address);
    factory.addCredential(kUserId, "ann", vt::testing::StorageModel::digestKeyOf("ann", "secret"));
    factory.addTenantSource(kUserId, "acme");

    static vt::testing::PrivateDirectory local("vt-exit");
    const std::string folder = local.path() + "/";
    {
        std::ofstream(local.file("up.txt")) << "ready";
    }
    // Each operation's services and receiver outlive it: they are never destroyed.
    static auto* receivers = new Receivers;
    static auto* documents = new NIMB::DocumentServiceNetwork;
    static auto* folders = new NIMB::FolderServiceNetwork;
    static auto* loader = new NIMB::FolderDocumentServiceNetwork;
    OperationHandler* requests = OperationHandler::getHandler("Requests");

    TransferRecorder* downloaded = &receivers->downloaded;
    auto* download = new Telling<NIMB::FileOperation>(
        "download", [downloaded] { return finalTransferNotices(*downloaded); },
        OperationHandler::createId(), documents);
    download->setupDownload(document(101, "down.txt"), folder, downloaded);
    TransferRecorder* uploaded = &receivers->uploaded;
    auto* upload = new Telling<NIMB::FileOperation>(
        "upload", [uploaded] { return finalTransferNotices(*uploaded); },
        OperationHandler::createId(), documents);
    upload->setupUpload(document(102, "up.txt"), folder, uploaded);
    requests->queueOperation(download);
    requests->queueOperation(upload);
    for (std::uint64_t id : {103, 104}) {
        RecordingItemEvents* events = &receivers->streams[id - 103];
        auto* streams = new Telling<NIMB::FileOperation>(
            "streams", [events] { return events->calls().size(); }, OperationHandler::createId(),
            documents);
        streams->setupGetStreams(kUserId, kFolderId, id, events);
        requests->queueOperation(streams);
    }
    RecordingItemEvents* listed = &receivers->listed;
    NIMB::ItemFilter filter;
    filter.userId = kUserId;
    filter.dataIds = {kFolderId};
    auto* listing = new Telling<NIMB::DataLoaderOperation>(
        "listing", [listed] { return listed->calls().size(); }, OperationHandler::createId(),
        filter, listed);
    listing->setService(loader);
    requests->queueOperation(listing);
    RecordingItemEvents* created = &receivers->created;
    auto* creation = new Telling<NIMB::FolderOperation>(
        "creation", [created] { return created->calls().size(); }, OperationHandler::createId(),
        folders, created);
    creation->setupCreate(kUserId, kFolderId, "late");
    requests->queueOperation(creation);

    // Four run and wait for their answers (the download, the upload, a stream listing and the
    // container listing); the scheduler holds the second stream listing (a document of the
    // same folder, its name unknown) and the creation (four run already). The upload has sent
    // its content.
    const bool waiting = vt::testing::eventually([&] {
        return requests->getCurrentOperations() == OperationHandler::maxRunningOperations &&
               !uploaded->log.calls().empty();
    });
    if (!waiting) std::_Exit(3);
    say("waiting");
    std::exit(0);
}

TEST(ExitWithStalledServer, TheProcessEndsCleanlyAndEveryOperationReportsOnce) {
    vt::testing::LocalService service(vt::testing::uniqueLoopbackAddress(2));
    // The challenge probe is answered; every request after it is read and never answered.
    RequestMatch gets = RequestMatch::rest("GET", "/v1/");
    gets.pathIsPrefix = true;
    RequestMatch posts = RequestMatch::rest("POST", "/v1/");
    posts.pathIsPrefix = true;
    service.neverAnswer(gets);
    service.neverAnswer(posts);
    ASSERT_EQ(::setenv(kServiceAddress, service.address().c_str(), 1), 0);
    const vt::testing::ChildRun child =
        vt::testing::runChild("ExitWithStalledServerChild.SixOperationsWaitWhenTheProcessExits", kChild);
    ASSERT_TRUE(child.ended) << "the process did not end:\n" << child.output;
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.output;
    EXPECT_NE(child.output.find("waiting"), std::string::npos) << child.output;
    for (const char* name : {"download", "upload", "listing", "creation"}) {
        EXPECT_NE(child.output.find(std::string(name) + " reported 1\n"), std::string::npos)
            << name << ":\n" << child.output;
    }
    std::size_t streams = 0;
    for (auto at = child.output.find("streams reported 1\n"); at != std::string::npos;
         at = child.output.find("streams reported 1\n", at + 1)) {
        ++streams;
    }
    EXPECT_EQ(streams, 2u) << child.output;
    // A sanitizer says what it found on the error stream, which the output holds.
    EXPECT_EQ(child.output.find("Sanitizer"), std::string::npos) << child.output;
}

}  // namespace exit_with_stalled_server
