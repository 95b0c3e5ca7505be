// Calls through the public handles against the local service (in this process):
//  - creating a container with the public waiting form (createContainer(name): the hub's
//    request, its change record, the confirmation into the cache, the waiting delegate)
//    against the same "newFolder" request through the web-service layer alone, in paired,
//    interleaved rounds of sequential creations;
//  - a query answered from the cache with the public waiting form, until it returns, against
//    a bare thread that sleeps 10 ms and signals (the cache answers 10 ms after the call from
//    a thread of its own), once and 1,000 at once through the form with a delegate against
//    1,000 such threads;
//  - the same "newFolder" request through the web-service layer into a container that holds
//    12,000 containers already against one into an empty container, in paired rounds: what
//    the local service spends on a creation should not grow with the container, or the
//    creation rows above would drift as the rounds fill the root.
// Prints figures; there is no pass or fail beyond every call being answered.
//
//     bench_public_calls [creations per round] [rounds]     (default 100, 5 paired rounds)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "LocalService.h"
#include "Network/ConnectionFactory.h"
#include "QuietItemEvents.h"
#include "Timing.h"
#include "Waiting.h"
#include "internal/session/Vantrel.h"
#include "internal/session/VantrelInternal.h"
#include "model/StorageModel.h"
#include "services/FolderServiceNetwork.h"
#include "services/ItemEventProtocol.h"
#include "vtr/Account.h"
#include "vtr/Container.h"
#include "vtr/Vantrel.h"

namespace {

using vt::bench::Countdown;
using vt::bench::milliseconds;
using vt::bench::sleepingThreads;

constexpr const char* kTenant = "acme";
constexpr const char* kUser = "ann";
constexpr const char* kPassword = "secret";

// The public query delegate of the 1,000 queries at once.
class CountingQuery : public vtr::delegate::QueryDelegate {
public:
    Countdown answered;
    std::atomic<std::uint64_t> failures{0};
    void onQuerySuccess(vtr::QueryResult&&) override { answered.add(); }
    void onQueryError(vtr::delegate::QueryError&&, vtr::util::Context&& context) override {
        std::printf("query failed: %s\n", context.report().c_str());
        ++failures;
        answered.add();
    }
};

// The web-service layer's receiver of a container creation; the layer reports before
// create() returns.
class CreateEvents : public vt::bench::QuietItemEvents {
public:
    bool ok = false;
    void onFolderAdded(std::uint64_t, std::uint32_t, std::uint64_t folderId) override { ok = folderId != 0; }
    void onItemError(std::uint64_t, std::int32_t, std::uint32_t, std::uint32_t code, std::uint32_t,
                     std::string reason, std::string) override {
        std::printf("layer creation failed: %u %s\n", code, reason.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int perRound = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    vt::testing::LocalService service(vt::testing::uniqueLoopbackAddress());
    auto model = vt::testing::StorageModel::attach(service);
    model->addTenant(kTenant);
    model->addUser(kTenant, kUser, kPassword);
    const std::uint64_t home = model->user(kUser)->homeFolderId;
    const std::uint64_t small = model->addContainer(home, "small");
    model->addDocument(small, {"one"});
    ConnectionFactory::getInstance().setHost(service.address());

    bool ok = true;
    {
        vtr::Vantrel session = vtr::Vantrel::logIn(kUser, kPassword, kTenant);
        vtr::Container root = session.account().rootContainer();
        const std::uint64_t user = dynamic_cast<VTN::VantrelInternal&>(session.getVtnPeer()).userId();
        NIMB::FolderServiceNetwork folders;
        // Looked up before the creations fill the root's first page.
        vtr::Container cached{vtr::DefaultCtor{}};
        for (const vtr::Item& item : root.query().getQueryResult().getItemsSnapshot()) {
            if (item.id() == small) cached = vtr::Vantrel::castContainer(item);
        }
        if (!cached) {
            std::printf("the container to query is not in the root's listing\n");
            return 1;
        }

        // 1. Sequential creations, each waited for.
        int created = 0;
        const auto publicRound = [&] {
            return vt::bench::seconds([&] {
                for (int i = 0; i < perRound; ++i) {
                    vtr::Container::CreateContainerError error;
                    auto container = root.createContainer("public-" + std::to_string(++created), error);
                    if (!container) {
                        std::printf("public creation failed: %s\n", error.context.c_str());
                        ok = false;
                    }
                }
            });
        };
        const auto layerRound = [&] {
            return vt::bench::seconds([&] {
                for (int i = 0; i < perRound; ++i) {
                    CreateEvents events;
                    const auto number = static_cast<std::uint64_t>(++created);
                    folders.create(user, home, "layer-" + std::to_string(number), &events, number);
                    ok = ok && events.ok;
                }
            });
        };
        // One unmeasured pair: the first connections and the root's first listing.
        const std::size_t requestsBefore = service.requests().size();
        publicRound();
        const std::size_t requestsBetween = service.requests().size();
        layerRound();
        std::printf("requests per creation: public %.2f, layer %.2f\n",
                    double(requestsBetween - requestsBefore) / perRound,
                    double(service.requests().size() - requestsBetween) / perRound);
        const vt::bench::Paired creations = vt::bench::paired(rounds, publicRound, layerRound);
        std::printf("load average %s\n", vt::bench::loadAverage().c_str());
        vt::bench::reportRates("container creations, public waiting form", "public_calls.create",
                               "creations/s", perRound, creations);
        std::printf("bench-result public_calls.create_count %d\n", perRound);

        // 2. Creations in a full container against creations in an empty one, through the
        // layer alone (the same request, so only the service's side differs).
        constexpr int kFullChildren = 12000;
        const std::uint64_t full = model->addContainer(home, "full");
        for (int i = 0; i < kFullChildren; ++i) {
            model->addContainer(full, "child-" + std::to_string(i));
        }
        const std::uint64_t empty = model->addContainer(home, "empty");
        const auto createIn = [&](std::uint64_t parent) {
            return vt::bench::seconds([&] {
                for (int i = 0; i < perRound; ++i) {
                    CreateEvents events;
                    const auto number = static_cast<std::uint64_t>(++created);
                    folders.create(user, parent, "layer-" + std::to_string(number), &events, number);
                    ok = ok && events.ok;
                }
            });
        };
        const vt::bench::Paired bySize =
            vt::bench::paired(rounds, [&] { return createIn(full); }, [&] { return createIn(empty); });
        vt::bench::reportRates("container creations through the layer, full / empty container",
                               "public_calls.create_full", "creations/s", perRound, bySize);
        std::printf("bench-result public_calls.full_children %d\n", kFullChildren);

        // 3. Cached answers.
        const auto waitingQuery = [&] {
            vtr::Container::QueryJoinError error;
            const vtr::QueryResult result = cached.query(error).getQueryResult();
            ok = ok && result && result.itemsLoaded() == 1;
        };
        waitingQuery();  // the one load from the service; the rest come from the cache
        std::vector<double> single, singleSleep;
        for (int round = 0; round < 21; ++round) {
            single.push_back(milliseconds(waitingQuery));
            singleSleep.push_back(sleepingThreads(1));
        }
        std::vector<double> many, manySleep;
        for (int round = 0; round < 5; ++round) {
            auto delegate = std::make_shared<CountingQuery>();
            many.push_back(milliseconds([&] {
                for (int i = 0; i < 1000; ++i) {
                    cached.query(delegate);
                }
                ok = ok && delegate->answered.waitFor(1000) && delegate->failures == 0;
            }));
            manySleep.push_back(sleepingThreads(1000));
        }
        const double singleMs = vt::bench::median(single);
        const double singleSleepMs = vt::bench::median(singleSleep);
        const double manyMs = vt::bench::median(many);
        const double manySleepMs = vt::bench::median(manySleep);
        std::printf("cached public query, waiting form: %.2f ms (sleeping thread %.2f ms); "
                    "1,000 at once with a delegate: %.2f ms (1,000 sleeping threads %.2f ms)\n",
                    singleMs, singleSleepMs, manyMs, manySleepMs);
        std::printf("bench-result public_calls.cached_single_ms %.2f\n", singleMs);
        std::printf("bench-result public_calls.sleep_single_ms %.2f\n", singleSleepMs);
        std::printf("bench-result public_calls.cached_1000_ms %.2f\n", manyMs);
        std::printf("bench-result public_calls.sleep_1000_ms %.2f\n", manySleepMs);

        session.terminate();
    }
    std::printf("bench-result public_calls.ok %d\n", ok ? 1 : 0);
    return ok ? 0 : 1;
}
