// One call after another over a network with a round trip, as an application meets the
// service: the library's SOAP exchanges (through ConnectionFactory and RequestManager::sendSoap,
// with digest authorisation) and curl sending the same requests over one connection it keeps
// (all URLs in one call), both through a relay that gives loopback a round trip R (DelayRelay),
// to a local service that keeps connections open. Each figure is set against the floor of one
// round trip per exchange, 100 R. Run at R = 20 ms and 50 ms, each with a relay of its own.
// The library is warmed up first (its challenge probe and first connection), as is a session
// that has logged in; curl's figure includes its one connection's set-up.
// Then, in a process of its own (so that its session is an application's first), the public
// handles through the same kind of relay to a service with a storage model and content:
//  - a fresh session's log-in and first listing of its root, against the floor of the
//    exchanges it must make one after another (kLoginExchanges) plus one connection's set-up;
//    the exchanges it made are counted in the service's request log and printed;
//  - 100 creations at once in one container, each with a delegate, until the last report,
//    against the floor of ceil(100 / 4) round trips (the library runs at most 4 operations at
//    once; creations into one container keep the caller's order, each sent once the one before
//    it is answered, so the library's own floor there is 100 round trips) and against
//    curl sending the same 100 requests over at most 4 connections it keeps (--parallel);
//  - a 64 MiB download into memory, against the floor of one round trip plus the bytes'
//    transfer time as curl measures it over the same relay (its first byte to its last), and
//    against curl downloading the same object, in 5 paired rounds (median of the rounds' own
//    ratios). A transfer never takes a kept connection, so the library's figure includes a new
//    connection's set-up, as curl's does.
// Prints figures; there is no pass or fail.
//
//     bench_round_trips [calls per row]      (default 100)

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <Poco/String.h>

#include "CurlReplay.h"
#include "DelayRelay.h"
#include "LocalService.h"
#include "Network/ConnectionFactory.h"
#include "Network/ConnectionPool.h"
#include "Network/RequestManager.h"
#include "PrivateDirectory.h"
#include "Timing.h"
#include "Waiting.h"
#include "content/ContentStore.h"
#include "model/StorageModel.h"
#include "vtr/Account.h"
#include "vtr/Container.h"
#include "vtr/Object.h"
#include "vtr/Vantrel.h"

namespace {

constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-password";

struct Action {
    const char* key;    // the row's name
    const char* name;   // the SOAP action
    const char* label;
};
const Action kActions[] = {
    {"listing", "queryFolder", "listings one after another"},
    {"creation", "newFolder", "creations one after another"},
};

std::string bodyOf(const char* action) {
    const RequestManager& manager = *RequestManager::getInstance();
    return manager.soapPrefix + "<" + action + "><folder id='1'/></" + action + ">" + manager.soapSuffix;
}

bool libraryCall(const char* action) {
    auto connection = ConnectionFactory::getInstance().getSecureConnection(kUser, kPassword);
    connection->setBody(bodyOf(action));
    bool answered = false;
    connection->setCallback([&answered](bool ok, std::string, unsigned int status, NIMB::EventProtocol*) {
        answered = ok && status == 200;
    });
    RequestManager::getInstance()->sendSoap(connection, action);
    return answered;
}

// curl sending `count` times what the library sent last for `action`, over one connection.
double curlOneAfterAnother(vt::testing::LocalService& service, const vt::testing::PrivateDirectory& directory,
               const std::string& relay, const char* action, int count) {
    const auto log = service.requests();
    const auto sent = std::find_if(log.rbegin(), log.rend(),
                                   [action](const vt::testing::RecordedRequest& r) { return r.soapAction() == action; });
    if (sent == log.rend()) return -1;
    const std::string bodyPath = directory.path() + "/" + action + ".xml";
    const std::string configPath = directory.path() + "/" + action + ".conf";
    std::ofstream(bodyPath, std::ios::binary | std::ios::trunc) << sent->body;
    writeCurlConfig(configPath, bodyPath, *sent, relay, count, "");
    return curlRound(configPath, count);
}

constexpr const char* kTenant = "acme";
constexpr const char* kPublicUser = "ann";
constexpr const char* kPublicPassword = "secret";
// A first listing cannot come sooner than one connection's set-up (TCP and TLS handshakes, two
// round trips) and three exchanges one after another: the challenge the digest needs, the
// log-in (which names the user's root) and the listing.
constexpr int kLoginExchanges = 3;
constexpr int kBurst = 100;
constexpr int kOperationsAtOnce = 4;  // the library's bound on operations running at once
constexpr std::size_t kDownloadBytes = 64 * 1024 * 1024;
constexpr const char* kDownloadName = "download-64";
constexpr int kDownloadRounds = 5;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct BurstTally {
    vt::bench::Countdown reported;
    std::atomic<int> failures{0};
};

class BurstCreation : public vtr::delegate::CreateContainerDelegate {
public:
    explicit BurstCreation(std::shared_ptr<BurstTally> tally) : tally_(std::move(tally)) {}
    void onCreateContainerSuccess(vtr::Container&&) override { tally_->reported.add(); }
    void onCreateContainerError(vtr::delegate::Error&&, vtr::util::Context&& context) override {
        std::printf("creation failed: %s\n", context.report().c_str());
        ++tally_->failures;
        tally_->reported.add();
    }

private:
    std::shared_ptr<BurstTally> tally_;
};

// What a request was, for the log of a log-in's exchanges.
std::string describe(const vt::testing::RecordedRequest& request) {
    const std::string action = request.soapAction();
    return action.empty() ? request.method + " " + request.uri : action;
}

// curl sending the library's `sent` requests again, the burst's names swapped for names of
// its own (as many bytes, so the digest stays the same), at most kOperationsAtOnce at once,
// each connection kept for the next; its wall time, or a negative number unless all were
// answered with 200.
double curlBurst(const std::vector<vt::testing::RecordedRequest>& sent, const std::string& prefix,
                 const std::string& curlPrefix, const vt::testing::PrivateDirectory& directory,
                 const std::string& relay) {
    const std::string configPath = directory.path() + "/burst.conf";
    std::ofstream config(configPath, std::ios::trunc);
    config << "silent\nno-progress-meter\nshow-error\nparallel\nparallel-immediate\nparallel-max = " << kOperationsAtOnce << "\n";
    for (std::size_t i = 0; i < sent.size(); ++i) {
        std::string body = sent[i].body;
        const std::size_t at = body.find(prefix);
        if (at != std::string::npos) body.replace(at, prefix.size(), curlPrefix);
        const std::string bodyPath = directory.path() + "/burst-" + std::to_string(i) + ".xml";
        std::ofstream(bodyPath, std::ios::binary | std::ios::trunc) << body;
        if (i > 0) config << "next\n";
        writeCurlOptions(config, bodyPath, sent[i], "");
        writeCurlAddress(config, sent[i], relay);
    }
    config.close();
    const CurlTimes times = curlRun(configPath);
    return times.exited && times.answered == static_cast<int>(sent.size()) ? times.wall : -1;
}

// The public handles' rows at both round trips, each through a relay of its own to one
// service; false when a call failed.
bool publicRows() {
    vt::testing::LocalService service(vt::testing::uniqueLoopbackAddress(),
                                      vt::testing::LocalService::KeptConnections{std::chrono::seconds(30),
                                                                                 std::chrono::milliseconds(30000)});
    auto model = vt::testing::StorageModel::attach(service);
    model->addTenant(kTenant);
    model->addUser(kTenant, kPublicUser, kPublicPassword);
    const std::uint64_t home = model->user(kPublicUser)->homeFolderId;
    auto store = vt::testing::ContentStore::attach(service, model);
    store->setBulkMode(true);
    store->put(home, kDownloadName, std::string(kDownloadBytes, 'v'));
    vt::testing::PrivateDirectory directory("vt-bench-round-trips-public");
    bool ok = true;
    unsigned index = 1;
    for (const int roundTripMs : {20, 50}) {
        const std::string relayAddress = vt::testing::uniqueLoopbackAddress(index++);
        vt::bench::DelayRelay relay(relayAddress, service.address(), std::chrono::milliseconds(roundTripMs));
        ConnectionFactory::getInstance().setHost(relayAddress);
        const double roundTrip = roundTripMs / 1000.0;
        const std::string key = "bench-result round_trips.r" + std::to_string(roundTripMs) + ".";

        // A fresh session, until its first listing has answered.
        const std::size_t logged = service.requests().size();
        const std::size_t connectionsBefore = relay.connections();
        const Clock::time_point start = Clock::now();
        vtr::Vantrel session = vtr::Vantrel::logIn(kPublicUser, kPublicPassword, kTenant);
        vtr::Container root = session.account().rootContainer();
        const std::vector<vtr::Item> items = root.query().getQueryResult().getItemsSnapshot();
        const double firstListing = secondsSince(start);
        const std::size_t loginConnections = relay.connections() - connectionsBefore;
        const std::vector<vt::testing::RecordedRequest> log = service.requests();
        std::string exchanges;
        for (std::size_t i = logged; i < log.size(); ++i) exchanges += (exchanges.empty() ? "" : ", ") + describe(log[i]);
        const auto exchangeCount = static_cast<int>(log.size() - logged);
        const double loginFloor = (kLoginExchanges + 2) * roundTrip;
        std::printf("R = %d ms, log-in and first listing: %.3f s over %zu new connections; %d exchanges (%s); "
                    "floor %.3f s; %.2f of the floor\n",
                    roundTripMs, firstListing, loginConnections, exchangeCount, exchanges.c_str(), loginFloor,
                    firstListing / loginFloor);
        std::printf("%slogin.seconds %.3f\n", key.c_str(), firstListing);
        std::printf("%slogin.floor_seconds %.3f\n", key.c_str(), loginFloor);
        std::printf("%slogin.exchanges %d\n", key.c_str(), exchangeCount);
        std::printf("%slogin.connections %zu\n", key.c_str(), loginConnections);
        std::printf("%slogin.floor %.2f\n", key.c_str(), firstListing / loginFloor);

        // 100 creations at once, each with a delegate.
        const std::string prefix = "lib-" + std::to_string(roundTripMs) + "-";
        const std::size_t burstLogged = service.requests().size();
        const std::size_t burstConnections = relay.connections();
        auto tally = std::make_shared<BurstTally>();
        const double burst = vt::bench::seconds([&] {
            for (int i = 0; i < kBurst; ++i) {
                root.createContainer(prefix + std::to_string(1000 + i), std::make_shared<BurstCreation>(tally));
            }
            ok = tally->reported.waitFor(kBurst) && ok;
        });
        ok = ok && tally->failures == 0;
        const std::size_t libraryOpened = relay.connections() - burstConnections;
        std::vector<vt::testing::RecordedRequest> burstSent;
        const std::vector<vt::testing::RecordedRequest> burstLog = service.requests();
        for (std::size_t i = burstLogged; i < burstLog.size(); ++i) {
            if (burstLog[i].soapAction() == "newFolder") burstSent.push_back(burstLog[i]);
        }
        const std::size_t curlConnections = relay.connections();
        const double curl = burstSent.size() == kBurst
                                ? curlBurst(burstSent, prefix, "crl-" + std::to_string(roundTripMs) + "-", directory,
                                            relayAddress)
                                : -1;
        const std::size_t curlOpened = relay.connections() - curlConnections;
        ok = ok && curl > 0;
        const double burstFloor = (kBurst + kOperationsAtOnce - 1) / kOperationsAtOnce * roundTrip;
        std::printf("R = %d ms, %d creations at once with delegates: library %.2f s (%.2f of the floor %.2f s, %zu new "
                    "connections, %zu requests), curl --parallel-max %d %.2f s (%.2f of the floor, %zu new "
                    "connections), library / curl %.2f\n",
                    roundTripMs, kBurst, burst, burst / burstFloor, burstFloor, libraryOpened, burstSent.size(),
                    kOperationsAtOnce, curl, curl / burstFloor, curlOpened, burst / curl);
        std::printf("%sburst.floor %.2f\n", key.c_str(), burst / burstFloor);
        std::printf("%sburst.curl_floor %.2f\n", key.c_str(), curl / burstFloor);
        std::printf("%sburst.curl %.2f\n", key.c_str(), burst / curl);

        // A 64 MiB download into memory.
        vtr::Object object{vtr::DefaultCtor{}};
        for (const vtr::Item& item : items) {
            if (item.name() == kDownloadName) object = vtr::Vantrel::castObject(item);
        }
        if (!object) {
            std::printf("the object to download is not in the root's listing\n");
            return false;
        }
        // Paired rounds, the library first in each, then curl replaying its request: each
        // round's floor is that round's curl transfer time, so the ratios hold as the machine's
        // load moves; the rows give the median of the rounds' own.
        std::vector<double> libraryToFloor, curlToFloor, libraryToCurl;
        for (int round = 0; round < kDownloadRounds; ++round) {
            const std::size_t downloadLogged = service.requests().size();
            const std::size_t downloadConnections = relay.connections();
            bool downloaded = false;
            const double download = vt::bench::seconds([&] {
                vtr::Object::DownloadBinaryError error;
                auto done = object.download(kDownloadBytes, error);
                downloaded = done && done.value().size == kDownloadBytes;
                if (!done) std::printf("download failed: %s\n", error.context.c_str());
            });
            const std::size_t downloadOpened = relay.connections() - downloadConnections;
            const std::vector<vt::testing::RecordedRequest> downloadLog = service.requests();
            const auto get = std::find_if(downloadLog.begin() + static_cast<std::ptrdiff_t>(downloadLogged),
                                          downloadLog.end(),
                                          [](const vt::testing::RecordedRequest& r) { return r.method == "GET"; });
            CurlTimes curlDownload;
            if (get != downloadLog.end()) {
                const std::string configPath = directory.path() + "/download.conf";
                {
                    std::ofstream config(configPath, std::ios::trunc);
                    config << "silent\nshow-error\n";
                    writeCurlOptions(config, "", *get, "");
                    writeCurlAddress(config, *get, relayAddress);
                }
                curlDownload = curlRun(configPath);
            }
            if (!downloaded || !curlDownload.exited || curlDownload.answered != 1) return false;
            const double downloadFloor = roundTrip + (curlDownload.total - curlDownload.firstByte);
            std::printf("R = %d ms, 64 MiB download into memory, round %d: library %.3f s (%zu new connections, %zu "
                        "requests), curl %.3f s (first byte after %.3f s); floor %.3f s: library %.2f, curl %.2f of "
                        "it; library / curl %.2f\n",
                        roundTripMs, round + 1, download, downloadOpened, downloadLog.size() - downloadLogged,
                        curlDownload.total, curlDownload.firstByte, downloadFloor, download / downloadFloor,
                        curlDownload.total / downloadFloor, download / curlDownload.total);
            libraryToFloor.push_back(download / downloadFloor);
            curlToFloor.push_back(curlDownload.total / downloadFloor);
            libraryToCurl.push_back(download / curlDownload.total);
        }
        std::printf("%sdownload.floor %.2f\n", key.c_str(), vt::bench::median(libraryToFloor));
        std::printf("%sdownload.curl_floor %.2f\n", key.c_str(), vt::bench::median(curlToFloor));
        std::printf("%sdownload.curl %.2f\n", key.c_str(), vt::bench::median(libraryToCurl));

        session.terminate();
        ConnectionPool::instance().closeIdle();
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    // The public rows first, in a child process: their session is the library's first.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        const bool publicOk = publicRows();
        std::printf("bench-result round_trips.public_ok %d\n", publicOk ? 1 : 0);
        std::fflush(stdout);
        ::_exit(publicOk ? 0 : 1);
    }
    int childStatus = 0;
    const bool publicOk = child > 0 && ::waitpid(child, &childStatus, 0) == child && WIFEXITED(childStatus) &&
                          WEXITSTATUS(childStatus) == 0;
    vt::testing::LocalService service(vt::testing::uniqueLoopbackAddress(),
                                      vt::testing::LocalService::KeptConnections{std::chrono::seconds(30),
                                                                                 std::chrono::milliseconds(30000)});
    service.addUser(kUser, kPassword);
    service.setRequireAuthentication(true);
    for (const Action& action : kActions) {
        service.onRequest(vt::testing::RequestMatch::soap(action.name), vt::testing::Reply{200, "<ok/>"});
    }
    vt::testing::PrivateDirectory directory("vt-bench-round-trips");
    bool ok = publicOk;
    std::printf("Calls one after another through a relay with a round trip R, %d per row, load average %s; "
                "time / floor of one round trip per call (library, curl over one kept connection)\n",
                count, vt::bench::loadAverage().c_str());
    unsigned index = 1;
    for (const int roundTripMs : {20, 50}) {
        const std::string relayAddress = vt::testing::uniqueLoopbackAddress(index++);
        vt::bench::DelayRelay relay(relayAddress, service.address(), std::chrono::milliseconds(roundTripMs));
        ConnectionFactory::getInstance().setHost(relayAddress);
        const double floor = count * roundTripMs / 1000.0;
        for (const Action& action : kActions) {
            for (int i = 0; i < 3; ++i) ok = libraryCall(action.name) && ok;
            const std::size_t before = relay.connections();
            bool answered = true;
            const double library = vt::bench::seconds([&] {
                for (int i = 0; i < count; ++i) answered = libraryCall(action.name) && answered;
            });
            const std::size_t opened = relay.connections() - before;
            const double curl = curlOneAfterAnother(service, directory, relayAddress, action.name, count);
            ok = ok && answered && curl > 0;
            std::printf("R = %d ms, %d %s: library %.2f s (%.2f of the floor, %zu new connections), curl %.2f s "
                        "(%.2f of the floor), library / curl %.2f\n",
                        roundTripMs, count, action.label, library, library / floor, opened, curl, curl / floor,
                        library / curl);
            std::printf("bench-result round_trips.r%d.%s.floor %.2f\n", roundTripMs, action.key, library / floor);
            std::printf("bench-result round_trips.r%d.%s.curl %.2f\n", roundTripMs, action.key, library / curl);
            std::printf("bench-result round_trips.r%d.%s.curl_floor %.2f\n", roundTripMs, action.key, curl / floor);
        }
        ConnectionPool::instance().closeIdle();
    }
    std::printf("bench-result round_trips.ok %d\n", ok ? 1 : 0);
    return ok ? 0 : 1;
}
