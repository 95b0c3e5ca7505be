// The session ends while its transfers move content: an upload from a file, an upload from
// memory and a download, the service receiving the uploads slowly (it holds them before
// reading their bodies) and stalling the download half-way. Ending the session stops each
// transfer: one report each, no download put in place nor a temporary file left behind, no
// upload stored that was stopped before its last byte. An upload whose last byte had gone out
// hears that its outcome is unknown, never that nothing was sent. Each case runs with the last
// handle dropped, and with terminate() first.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "LocalService.h"
#include "Network/TransferManager.h"
#include "support/PublicItemsFixture.h"
#include "support/RecordingItemDelegate.h"
#include "support/ScopedTransportBounds.h"
#include "support/SessionEndReports.h"
#include "support/WaitBounds.h"
#include "vtr/Container.h"
#include "vtr/Object.h"

// Named: the test executable is built as one unit, and its files' anonymous namespaces meet.
namespace session_end_transfers {

using session_end::kOutcomeUnknown;
using session_end::kSessionEnded;
using vt::testing::ContentStore;
using vt::testing::RequestMatch;

// More than the sockets of both ends buffer: held by the service, an upload of this size
// cannot have sent its last byte.
constexpr std::size_t kLargeUpload = 24u << 20;
// Small enough to go out whole while the service holds the request.
constexpr std::size_t kSmallUpload = 64u << 10;
constexpr std::size_t kDownloadSize = 4u << 20;

struct EndCase {
    const char* name;
    bool terminateFirst;
};

const EndCase kEnds[] = {
    {"Dropped", false},
    {"TerminatedThenDropped", true},
};

void PrintTo(const EndCase& end, std::ostream* out) { *out << end.name; }

class PublicSessionEndTransfersTest : public PublicItemsTest,
                                      public ::testing::WithParamInterface<EndCase> {
protected:
    RequestMatch uploads() const {
        return RequestMatch::rest("POST", "/v1/documents/" + std::to_string(homeId()) + "/");
    }

    void endSession() {
        if (GetParam().terminateFirst) session().terminate();
        session() = vtr::Vantrel(vtr::DefaultCtor{});
    }

    // Once the service has let everything go: no operation runs and the service handles no
    // request, so whatever a stopped transfer could still have done is done.
    void settleBothEnds() {
        settle();
        EXPECT_TRUE(vt::testing::eventually([this] { return service().inFlight() == 0; }))
            << "the service still handles a request:" << inFlightReport();
    }

    // The requests the service still handles, one a line.
    std::string inFlightReport() {
        std::string report;
        for (const std::string& request : service().inFlightRequests()) report += "\n  " + request;
        return report;
    }

    bool stored(const std::string& name) {
        for (const ContentStore::Stored& content : store().all()) {
            if (content.name == name) return true;
        }
        return false;
    }

    // Whether the local folder holds `name` or the temporary file of any download.
    bool leftLocally(const std::string& name) const {
        const std::string& suffix = NIMB::TransferManager::incomplete_suffix;
        for (const std::string& entry : localEntries()) {
            if (entry == name || (entry.size() >= suffix.size() &&
                                  entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) == 0)) {
                return true;
            }
        }
        return false;
    }

    static bool hasProgress(const RecordingItemDelegate& delegate) {
        return !delegate.progressReports().empty();
    }
    static bool sentWhole(const RecordingItemDelegate& delegate, std::uint64_t size) {
        const auto progress = delegate.progressReports();
        return !progress.empty() && progress.back().first == size;
    }
};

TEST_P(PublicSessionEndTransfersTest, StopsEachTransferUnderWay) {
    const std::string download = "river.bin";
    vtr::Object river = storedObject(download, randomContent(kDownloadSize, 3));
    ASSERT_TRUE(river);
    writeFile(localFile("big.bin"), randomContent(kLargeUpload, 4));
    const std::string fromMemory = randomContent(kLargeUpload, 5);

    // Only the session's end may stop the transfers, not the exchange's own bounds.
    const ScopedTransportBounds bounds(ScopedTransportBounds::patient());
    auto held = service().hold(uploads());
    store().scriptDownload(ContentStore::Fault::StallMidBody, 1, std::chrono::minutes(10));
    auto fileUpload = std::make_shared<RecordingItemDelegate>();
    auto memoryUpload = std::make_shared<RecordingItemDelegate>();
    auto downloading = std::make_shared<RecordingItemDelegate>();
    auto queued = std::make_shared<RecordingItemDelegate>();
    const std::string queuedContent = "waits for a transfer slot";
    home().upload(localFile("big.bin"), fileUpload);
    home().upload("memory.bin", fromMemory.size(), fromMemory.data(), memoryUpload);
    river.download(directory(), downloading);
    // A fourth transfer waits for one of the three to end; it may start only after the
    // session has, and then must send nothing.
    home().upload("queued.bin", queuedContent.size(), queuedContent.data(), queued);

    // Both uploads wait at the service with their bodies half sent; the download has half
    // its content in its temporary file.
    ASSERT_TRUE(held->waitForHeld(2, RecordingItemDelegate::kGenerousTimeout));
    ASSERT_TRUE(vt::testing::eventually([&] { return hasProgress(*fileUpload) && hasProgress(*downloading); }))
        << "the transfers never got under way";
    endSession();

    std::vector<bool> reportedWhileHeld;
    for (const auto& delegate : {fileUpload, memoryUpload, downloading, queued}) {
        reportedWhileHeld.push_back(delegate->waitFor(1));
    }
    // What the service would have let through: the rest of the download, the uploads read.
    held->release();
    store().releaseStalls();
    EXPECT_EQ(reportedWhileHeld, std::vector<bool>(4, true))
        << "a transfer waited for the service to report the session's end";
    settleBothEnds();

    for (const auto& delegate : {fileUpload, memoryUpload, downloading, queued}) {
        EXPECT_EQ(delegate->lines(), std::vector<std::string>{kSessionEnded});
    }
    EXPECT_EQ(service().requestCount(uploads()), 2u) << "the queued upload went out after the end";
    EXPECT_FALSE(stored("queued.bin"));
    EXPECT_FALSE(leftLocally(download)) << "the local folder holds "
                                        << ::testing::PrintToString(localEntries());
    EXPECT_FALSE(stored("big.bin")) << "the upload from a file was stored after it was stopped";
    EXPECT_FALSE(stored("memory.bin")) << "the upload from memory was stored after it was stopped";
}

TEST_P(PublicSessionEndTransfersTest, AnUploadWhoseLastByteWentOutHearsTheOutcomeIsUnknown) {
    writeFile(localFile("small.bin"), randomContent(kSmallUpload, 6));
    const std::string fromMemory = randomContent(kSmallUpload, 7);

    const ScopedTransportBounds bounds(ScopedTransportBounds::patient());
    auto held = service().hold(uploads());
    auto fileUpload = std::make_shared<RecordingItemDelegate>();
    auto memoryUpload = std::make_shared<RecordingItemDelegate>();
    home().upload(localFile("small.bin"), fileUpload);
    home().upload("small-memory.bin", fromMemory.size(), fromMemory.data(), memoryUpload);
    ASSERT_TRUE(held->waitForHeld(2, RecordingItemDelegate::kGenerousTimeout));
    ASSERT_TRUE(vt::testing::eventually(
        [&] { return sentWhole(*fileUpload, kSmallUpload) && sentWhole(*memoryUpload, kSmallUpload); }))
        << "the uploads never sent their last byte";
    endSession();

    for (const auto& delegate : {fileUpload, memoryUpload}) {
        const bool reported = delegate->waitFor(1);
        if (!reported) held->release();
        ASSERT_TRUE(reported) << "an upload waited for the service's answer";
    }
    held->release();
    settleBothEnds();
    for (const auto& delegate : {fileUpload, memoryUpload}) {
        EXPECT_EQ(delegate->lines(), std::vector<std::string>{kOutcomeUnknown});
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, PublicSessionEndTransfersTest, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// A process that runs beside the test and holds a copy of every descriptor of the test's
// process that is not closed on exec, as any child an application starts does. Killed and
// reaped when it goes.
class InheritingChild {
public:
    InheritingChild() {
        char program[] = "/bin/sleep";
        char duration[] = "600";
        char* const argv[] = {program, duration, nullptr};
        if (::posix_spawn(&pid_, program, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    ~InheritingChild() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    InheritingChild(const InheritingChild&) = delete;
    InheritingChild& operator=(const InheritingChild&) = delete;

    bool running() const {
        int status = 0;
        return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
    }

    // The socket inodes the child's descriptors hold.
    std::set<std::string> sockets() const { return socketsHeldBy("/proc/" + std::to_string(pid_) + "/fd"); }

    static std::set<std::string> socketsHeldBy(const std::string& descriptors) {
        std::set<std::string> inodes;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
            std::error_code unreadable;
            const std::string link = std::filesystem::read_symlink(entry.path(), unreadable).string();
            if (!unreadable && link.rfind("socket:[", 0) == 0) inodes.insert(link.substr(8, link.size() - 9));
        }
        return inodes;
    }

private:
    pid_t pid_ = -1;
};

// The inodes of this process's TCP sockets connected to `host` (a dotted IPv4 address) on
// port 443: the client ends of its connections to the service.
std::set<std::string> connectionsTo(const std::string& host) {
    in_addr address{};
    if (::inet_pton(AF_INET, host.c_str(), &address) != 1) return {};
    char spelled[16];
    std::snprintf(spelled, sizeof spelled, "%08X:01BB", address.s_addr);  // as the kernel lists it
    std::set<std::string> inodes;
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, skipped, inode;
        fields >> slot >> local >> remote;
        for (int column = 3; column < 9; ++column) fields >> skipped;
        fields >> inode;
        if (remote == spelled && inode != "0") inodes.insert(inode);
    }
    return inodes;
}

// An exchange the service never answers: an ordinary request, or a download.
struct UnansweredCase {
    const char* name;
    bool download;
};

const UnansweredCase kUnanswered[] = {
    {"ContainerCreation", false},
    {"Download", true},
};

void PrintTo(const UnansweredCase& unanswered, std::ostream* out) { *out << unanswered.name; }

class PublicSessionEndChildProcessTest : public PublicItemsTest,
                                         public ::testing::WithParamInterface<UnansweredCase> {};

// A child process started while a request is in flight holds no copy of the request's
// connection, which would keep it open after this process closes it. A download, which the
// session's end cuts, is seen gone by the service while the child still lives.
TEST_P(PublicSessionEndChildProcessTest, AChildStartedMeanwhileHoldsNoConnection) {
    const ScopedTransportBounds bounds(ScopedTransportBounds::patient());
    auto delegate = std::make_shared<RecordingItemDelegate>();
    RequestMatch unanswered;
    if (GetParam().download) {
        vtr::Object river = storedObject("river.bin", randomContent(kSmallUpload, 8));
        ASSERT_TRUE(river);
        unanswered = RequestMatch::rest("GET", "/v1/documents/");
        unanswered.pathIsPrefix = true;
        service().neverAnswer(unanswered);
        river.download(directory(), delegate);
    } else {
        unanswered = RequestMatch::soap("newFolder");
        service().neverAnswer(unanswered);
        home().createContainer("late", delegate);
    }
    ASSERT_TRUE(service().waitForRequests(unanswered, 1, RecordingItemDelegate::kGenerousTimeout));
    const std::set<std::string> connections = connectionsTo(service().address());
    ASSERT_FALSE(connections.empty()) << "no connection to the service at " << service().address();

    const InheritingChild child;
    ASSERT_TRUE(child.running()) << "cannot start a child process";
    std::vector<std::string> inherited;
    const std::set<std::string> held = child.sockets();
    std::set_intersection(connections.begin(), connections.end(), held.begin(), held.end(),
                          std::back_inserter(inherited));
    EXPECT_EQ(inherited, std::vector<std::string>{}) << "the child holds connections to the service";

    session().terminate();
    session() = vtr::Vantrel(vtr::DefaultCtor{});
    EXPECT_TRUE(delegate->waitFor(1)) << "the exchange never reported the session's end";
    EXPECT_EQ(delegate->lines(), std::vector<std::string>{kSessionEnded});
    if (GetParam().download) {
        const bool gone = vt::testing::eventually([this] { return service().inFlight() == 0; });
        std::string left;
        for (const std::string& request : service().inFlightRequests()) left += "\n  " + request;
        EXPECT_TRUE(gone) << "the service still handles a request:" << left;
        EXPECT_TRUE(child.running()) << "the child ended before the service's view was read";
    }
}

INSTANTIATE_TEST_SUITE_P(Unanswered, PublicSessionEndChildProcessTest, ::testing::ValuesIn(kUnanswered),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace session_end_transfers
