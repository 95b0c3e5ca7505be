// A session that runs for long: rounds of an ordinary mix through the public waiting forms,
// against the local service (in this process), while a second session of the user changes the
// same container and the service pushes each change to the first:
//  - the first session creates a container, creates 3 objects in it, lists it, removes one
//    object and then the container with the other two; creates a lone object and removes it;
//  - the second creates a container holding one object and removes it, which the first hears.
// Heap in use (what the client allocates through operator new; the service's threads are not
// counted) and wall-clock time per round, over rounds 2,001-3,000 against rounds 9,001-10,000:
// a cache that forgets what the service removed holds both flat, so both ratios stay near 1.
// Prints figures; there is no pass or fail beyond every call being answered.
//
//     bench_removal_rounds [rounds]     (default 10000; at least 3000)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "support/CountedHeap.h"
#include "LocalService.h"
#include "Network/ConnectionFactory.h"
#include "model/DocumentEndpoints.h"
#include "model/StorageModel.h"
#include "RoundWindows.h"
#include "push/PushPorts.h"
#include "vtr/Account.h"
#include "vtr/Container.h"
#include "vtr/Object.h"
#include "vtr/Vantrel.h"

using countedheap::heapInUse;
using countedheap::serviceThread;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTenant = "acme";
constexpr const char* kUser = "ann";
constexpr const char* kPassword = "secret";

void print(const char* key, double value) { std::printf("bench-result %s %.4f\n", key, value); }

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(3000, std::atoi(argv[1])) : 10000;

    vt::testing::LocalService service(vt::testing::uniqueLoopbackAddress());
    auto model = vt::testing::StorageModel::attach(service);
    auto documentRequests = vt::testing::DocumentEndpoints::attach(service, model);
    vt::testing::PushPorts ports(service);
    model->announceChangesTo([&ports](const std::string& message) { ports.pushToAll({message}); });
    // Newest, so it runs first on every request: it marks the thread and passes.
    service.route([](const vt::testing::RecordedRequest&) -> std::optional<vt::testing::Reply> {
        serviceThread = true;
        return std::nullopt;
    });
    model->addTenant(kTenant);
    model->addUser(kTenant, kUser, kPassword);
    ConnectionFactory::getInstance().setHost(service.address());

    bool ok = true;
    const auto failed = [&ok](const char* what, const std::string& context) {
        std::printf("%s failed: %s\n", what, context.c_str());
        ok = false;
    };
    std::vector<double> heap;
    std::vector<double> times;
    {
        vtr::Vantrel first = vtr::Vantrel::logIn(kUser, kPassword, kTenant);
        vtr::Vantrel second = vtr::Vantrel::logIn(kUser, kPassword, kTenant);
        vtr::Container root = first.account().rootContainer();
        vtr::Container otherRoot = second.account().rootContainer();
        // Listed whole: what the second session adds there reaches the first's listing.
        root.query().getQueryResult();
        otherRoot.query().getQueryResult();

        for (int round = 1; round <= rounds && ok; ++round) {
            const std::string tag = std::to_string(round);
            const Clock::time_point start = Clock::now();
            vtr::Container::CreateContainerError madeError;
            auto container = root.createContainer("c-" + tag, madeError);
            if (!container) {
                failed("container creation", madeError.context);
                break;
            }
            std::vector<vtr::Object> objects;
            for (int i = 0; i < 3; ++i) {
                vtr::Container::CreateObjectError error;
                auto object = container.value().createObject("o-" + std::to_string(i), {}, error);
                if (!object) {
                    failed("object creation", error.context);
                    break;
                }
                objects.push_back(object.value());
            }
            if (!ok) break;
            container.value().query().getQueryResult();
            {
                vtr::Object::RemoveError error;
                if (!objects.front().remove(error)) failed("object removal", error.context);
            }
            {
                vtr::Container::RemoveError error;
                if (!container.value().remove(error)) failed("container removal", error.context);
            }
            {
                vtr::Container::CreateObjectError error;
                auto lone = root.createObject("lone-" + tag, {}, error);
                vtr::Object::RemoveError removeError;
                if (!lone) {
                    failed("lone object creation", error.context);
                } else if (!lone.value().remove(removeError)) {
                    failed("lone object removal", removeError.context);
                }
            }
            {
                vtr::Container::CreateContainerError error;
                auto pushed = otherRoot.createContainer("p-" + tag, error);
                if (!pushed) {
                    failed("the second session's container creation", error.context);
                    break;
                }
                vtr::Container::CreateObjectError objectError;
                if (!pushed.value().createObject("inside", {}, objectError)) {
                    failed("the second session's object creation", objectError.context);
                }
                vtr::Container::RemoveError removeError;
                if (!pushed.value().remove(removeError)) {
                    failed("the second session's container removal", removeError.context);
                }
            }
            times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            heap.push_back(static_cast<double>(heapInUse.load()));
            if (round % 1000 == 0) {
                std::printf("round %d: heap in use %.1f KiB, %.2f ms per round over the last thousand\n",
                            round, heap.back() / 1024, over(heap, times, round - 999, round).milliseconds);
                std::fflush(stdout);
            }
        }
        second.terminate();
        first.terminate();
    }
    model->announceChangesTo({});  // the ports end before the model
    if (ok) {
        const Window early = over(heap, times, 2001, 3000);
        const Window late = over(heap, times, rounds - 999, rounds);
        std::printf("rounds 2,001-3,000: %.1f KiB in use, %.3f ms per round; rounds %d-%d: %.1f KiB, "
                    "%.3f ms; late / early %.3f (heap), %.3f (time)\n",
                    early.heapKiB, early.milliseconds, rounds - 999, rounds, late.heapKiB,
                    late.milliseconds, late.heapKiB / early.heapKiB, late.milliseconds / early.milliseconds);
        std::printf("bench-result removal_rounds.rounds %d\n", rounds);
        print("removal_rounds.early_heap_kib", early.heapKiB);
        print("removal_rounds.late_heap_kib", late.heapKiB);
        print("removal_rounds.heap_ratio", late.heapKiB / early.heapKiB);
        print("removal_rounds.early_ms", early.milliseconds);
        print("removal_rounds.late_ms", late.milliseconds);
        print("removal_rounds.time_ratio", late.milliseconds / early.milliseconds);
    }
    std::printf("bench-result removal_rounds.ok %d\n", ok ? 1 : 0);
    return ok ? 0 : 1;
}
