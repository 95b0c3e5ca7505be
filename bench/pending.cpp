// Operations held for server ids, and the item store they are checked against.
// 1. 10,000 held folder creations in one pending container: one updateOperationIds rewrites
//    them and one flush releases them to a scheduler, until all have run; against handing the
//    same operations to the scheduler's addOperations directly. The operations send nothing
//    (they have no service and no callback), so both sides measure the queue and the scheduler.
// 2. 100,000 containers cached under temporary ids and re-keyed to server ids, against the same
//    inserts and re-keys on a plain std::unordered_map.
// Prints figures; there is no pass or fail.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Timing.h"
#include "internal/items/ContainerInternal.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/cache/QueuedOperationsHost.h"
#include "internal/items/ItemInternal.h"
#include "internal/cache/QueuedOperationsManager.h"
#include "operations/FolderOperation.h"
#include "operations/OperationHandler.h"

namespace {

constexpr std::uint64_t kHeld = 10000;
constexpr std::uint64_t kContainers = 100000;
constexpr std::uint64_t kTemporary = VTN::ItemInternal::kTemporaryIdMark | 7;
constexpr std::uint64_t kServer = 7000000;

class Host : public VTN::QueuedOperationsHost {
public:
    std::uint64_t userId() override { return 42; }
    VTN::DirectoryCache cache;
};

NIMB::Operation* creation(std::uint64_t id, std::uint64_t parentId) {
    auto* operation = new NIMB::FolderOperation(id, nullptr, nullptr);
    operation->setupCreate(42, parentId, "folder");
    return operation;
}

std::shared_ptr<VTN::ContainerInternal> container(std::uint64_t id) {
    auto made = std::make_shared<VTN::ContainerInternal>(nullptr);
    made->type(VTN::ItemType::Container);
    made->id(id);
    return made;
}

}  // namespace

int main() {
    NIMB::OperationHandler handler;
    double flushOnlyMs = 0;
    const double releasedMs = vt::bench::best([&] {
        Host host;
        host.cache.cacheContainerPtr(container(kTemporary));
        VTN::QueuedOperationsManager queue(&host, &handler);
        for (std::uint64_t id = 1; id <= kHeld; ++id) {
            queue.push(creation(id, kTemporary));
        }
        double flushSeconds = 0;
        const double seconds = vt::bench::seconds([&] {
            flushSeconds = vt::bench::seconds([&] {
                host.cache.updateContainerId(kTemporary, kServer);
                queue.updateOperationIds(kTemporary, kServer, 42);
                queue.flushQueuedOperations();
            });
            handler.waitForOperationsToFinish();
        });
        if (!queue.empty()) {
            std::printf("%zu operations stayed held\n", queue.size());
        }
        flushOnlyMs = flushSeconds * 1e3;
        return seconds * 1e3;
    });
    const double directMs = vt::bench::best([&] {
        std::deque<NIMB::Operation*> batch;
        for (std::uint64_t id = 1; id <= kHeld; ++id) {
            batch.push_back(creation(id, kServer));
        }
        return 1e3 * vt::bench::seconds([&] {
            handler.addOperations(batch);
            handler.waitForOperationsToFinish();
        });
    });
    std::printf("10,000 held operations: rewrite + flush + run %.2f ms (rewrite + flush %.2f ms), "
                "addOperations + run %.2f ms\n",
                releasedMs, flushOnlyMs, directMs);
    std::printf("bench-result pending.release_10000_ms %.2f\n", releasedMs);
    std::printf("bench-result pending.rewrite_flush_10000_ms %.2f\n", flushOnlyMs);
    std::printf("bench-result pending.direct_10000_ms %.2f\n", directMs);

    std::vector<std::shared_ptr<VTN::ContainerInternal>> made;
    made.reserve(kContainers);
    const double cacheMs = vt::bench::best([&] {
        made.clear();
        for (std::uint64_t id = 1; id <= kContainers; ++id) {
            made.push_back(container(id));
        }
        VTN::DirectoryCache cache;
        return 1e3 * vt::bench::seconds([&] {
            for (const auto& item : made) {
                cache.cacheContainerPtr(item);
            }
            for (std::uint64_t id = 1; id <= kContainers; ++id) {
                cache.updateContainerId(id, kServer + id);
            }
        });
    });
    const double mapMs = vt::bench::best([&] {
        made.clear();
        for (std::uint64_t id = 1; id <= kContainers; ++id) {
            made.push_back(container(id));
        }
        std::unordered_map<std::uint64_t, std::shared_ptr<VTN::ContainerInternal>> map;
        return 1e3 * vt::bench::seconds([&] {
            for (const auto& item : made) {
                map.emplace(item->id(), item);
            }
            for (std::uint64_t id = 1; id <= kContainers; ++id) {
                auto found = map.find(id);
                auto item = found->second;
                map.erase(found);
                map.emplace(kServer + id, item);
            }
        });
    });
    std::printf("100,000 containers cached and re-keyed: cache %.2f ms, unordered_map %.2f ms\n",
                cacheMs, mapMs);
    std::printf("bench-result pending.cache_100000_ms %.2f\n", cacheMs);
    std::printf("bench-result pending.map_100000_ms %.2f\n", mapMs);
    return 0;
}
