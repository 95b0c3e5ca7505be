// A listing of 100,000 documents through the public waiting query, against the listing reader
// alone over the same reply.
//
// The library's figure is a first load (the cache is dropped before each round): the public
// form, the hub's query, the service's "queryFolder" reply received whole, read, merged into
// the cache and the listing, and handed back through the waiting delegate. The reference is
// what the reply handler of that request runs over the reply text - the fault check and the
// one-pass reading of the documents and their totals - on the caller's thread, with the text
// fetched once beforehand by replaying the library's own request through the web-service
// layer. Both are timed by the wall clock in paired, interleaved rounds; the ratio is the
// median of the rounds' own ratios (above 1: the public query takes longer).
//
// Peak heap is counted through the global allocation functions of this program, but only
// for allocations made outside the local service's threads (the service runs in this process
// and marks each of its threads when it first answers), so the figures are the client's
// alone: everything the public query holds at its peak, and what the reader holds at its
// peak beyond the reply text it is given. Each measurement starts once the heap holds still,
// so that what the library's threads free after a report does not hide the next one's growth.
//
//     bench_public_listing [entries] [rounds]     (default 100000, 3 paired rounds)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LocalService.h"
#include "Network/ConnectionFactory.h"
#include "Network/EventProtocol.h"
#include "Timing.h"
#include "internal/Vantrel.h"
#include "internal/VantrelInternal.h"
#include "model/StorageModel.h"
#include "parsers/XmlParser.h"
#include "services/ServiceRequest.h"
#include "vtr/Account.h"
#include "vtr/Container.h"
#include "vtr/Filter.h"
#include "vtr/Vantrel.h"

namespace {

// Set on the service's threads; their allocations are not the client's.
thread_local bool serviceThread = false;

std::atomic<std::size_t> heapInUse{0};
std::atomic<std::size_t> heapPeak{0};

// Each block starts with a header that says how large it is and whether it was counted, so
// that a block made on one kind of thread and freed on the other leaves the count right.
struct alignas(std::max_align_t) BlockHeader {
    std::size_t size;
    bool counted;
};

void* allocate(std::size_t size) {
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + (size == 0 ? 1 : size)));
    if (header == nullptr) {
        throw std::bad_alloc();
    }
    header->size = size;
    header->counted = !serviceThread;
    if (header->counted) {
        const std::size_t now = heapInUse += size;
        std::size_t peak = heapPeak.load();
        while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
        }
    }
    return header + 1;
}

void release(void* block) {
    if (block == nullptr) {
        return;
    }
    auto* header = static_cast<BlockHeader*>(block) - 1;
    if (header->counted) {
        heapInUse -= header->size;
    }
    std::free(header);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }

// GCC cannot see that this pair matches once it inlines them into a caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void operator delete(void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }

namespace {

constexpr const char* kTenant = "acme";
constexpr const char* kUser = "ann";
constexpr const char* kPassword = "secret";

// Waits until the heap in use holds still for a moment: what the library's threads free
// after a report (the previous listing, the reply) must not fall into the next measurement.
void settle() {
    std::size_t last = heapInUse.load();
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::size_t now = heapInUse.load();
        if (now == last) return;
        last = now;
    }
}

// The heap high-water mark of one call above what was in use before it, in MiB.
double peakHeapMiB(const std::function<void()>& work) {
    settle();
    const std::size_t before = heapInUse.load();
    heapPeak = before;
    work();
    const std::size_t peak = heapPeak.load();
    return static_cast<double>(peak > before ? peak - before : 0) / (1024.0 * 1024.0);
}

// What the listing's reply handler runs over the reply: the number of documents read.
std::size_t readListing(const std::string& text) {
    if (NIMB::XmlParser::parseForError(text).code != 0) {
        return 0;
    }
    std::uint64_t total = 0;
    std::uint64_t start = 0;
    std::uint64_t perPage = 0;
    return NIMB::XmlParser::xmlToDocuments(text, total, start, perPage).size();
}

// The request element of the last "queryFolder" the service received: the envelope's one
// child of its body.
std::string lastListingRequest(const vt::testing::LocalService& service) {
    const std::vector<vt::testing::RecordedRequest> requests = service.requests();
    for (auto request = requests.rbegin(); request != requests.rend(); ++request) {
        if (request->soapAction() != "queryFolder") continue;
        const std::size_t begin = request->body.find("<queryFolder>");
        const std::size_t end = request->body.find("</queryFolder>");
        if (begin != std::string::npos && end != std::string::npos) {
            return request->body.substr(begin, end + std::string("</queryFolder>").size() - begin);
        }
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint32_t entries =
        argc > 1 ? static_cast<std::uint32_t>(std::max(1, std::atoi(argv[1]))) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    vt::testing::LocalService service(vt::testing::uniqueLoopbackAddress());
    auto model = vt::testing::StorageModel::attach(service);
    // Newest, so it runs first on every request: it marks the thread and passes.
    service.route([](const vt::testing::RecordedRequest&) -> std::optional<vt::testing::Reply> {
        serviceThread = true;
        return std::nullopt;
    });
    model->addTenant(kTenant);
    model->addUser(kTenant, kUser, kPassword);
    const std::uint64_t home = model->user(kUser)->homeFolderId;
    const std::uint64_t box = model->addContainer(home, "box");
    for (std::uint32_t i = 0; i < entries; ++i) {
        model->addDocument(box, {"document-" + std::to_string(i)});
    }
    ConnectionFactory::getInstance().setHost(service.address());

    bool ok = true;
    {
        vtr::Vantrel session = vtr::Vantrel::logIn(kUser, kPassword, kTenant);
        const std::uint64_t user = dynamic_cast<VTN::VantrelInternal&>(session.getVtnPeer()).userId();
        const vtr::Filter page = vtr::Filter().setCount(entries);

        const auto publicQuery = [&] {
            vtr::Vantrel::QueryJoinError error;
            const vtr::QueryResult result = session.query(box, page, error).getQueryResult();
            if (!result || result.itemsLoaded() != entries) {
                std::printf("public query failed: %s (%llu items)\n", error.context.c_str(),
                            static_cast<unsigned long long>(result ? result.itemsLoaded() : 0));
                ok = false;
            }
        };
        // One unmeasured load, which also leaves the request to replay in the service's log.
        publicQuery();
        std::string reply;
        NIMB::EventProtocol client;
        auto connection = NIMB::ServiceRequest::open(
            user, &client, [&reply](bool answered, std::string body, unsigned int, NIMB::EventProtocol*) {
                if (answered) reply = std::move(body);
            });
        NIMB::ServiceRequest::sendSoap(connection, "queryFolder", lastListingRequest(service));
        if (readListing(reply) != entries) {
            std::printf("the replayed listing did not read as %u documents\n", entries);
            return 1;
        }
        readListing(reply);  // warms the allocator for the reader as the load did for the query

        double libraryHeap = 0;
        double readerHeap = 0;
        const vt::bench::Paired times = vt::bench::paired(
            rounds,
            [&] {
                session.clearCache();  // every round is a first load
                double seconds = 0;
                libraryHeap = std::max(libraryHeap, peakHeapMiB([&] { seconds = vt::bench::seconds(publicQuery); }));
                return seconds;
            },
            [&] {
                double seconds = 0;
                readerHeap = std::max(readerHeap, peakHeapMiB([&] {
                    seconds = vt::bench::seconds([&] { ok = readListing(reply) == entries && ok; });
                }));
                return seconds;
            });
        std::vector<double> libraryMs, readerMs, ratios;
        for (std::size_t i = 0; i < times.library.size(); ++i) {
            libraryMs.push_back(times.library[i] * 1e3);
            readerMs.push_back(times.reference[i] * 1e3);
            if (times.reference[i] > 0) ratios.push_back(times.library[i] / times.reference[i]);
        }
        std::printf("listing of %u documents (reply %.1f MiB), load average %s, %d paired rounds:\n"
                    "public waiting query, first load: %.1f ms (min %.1f), peak heap %.1f MiB\n"
                    "the listing reader alone:         %.1f ms (min %.1f), peak heap %.1f MiB\n"
                    "ratio per round: %.2f (min %.2f)\n",
                    entries, static_cast<double>(reply.size()) / (1024.0 * 1024.0),
                    vt::bench::loadAverage().c_str(), rounds, vt::bench::median(libraryMs),
                    vt::bench::minimum(libraryMs), libraryHeap, vt::bench::median(readerMs),
                    vt::bench::minimum(readerMs), readerHeap, vt::bench::median(ratios),
                    vt::bench::minimum(ratios));
        std::printf("bench-result public_listing.entries %u\n", entries);
        std::printf("bench-result public_listing.reply_mib %.1f\n", static_cast<double>(reply.size()) / (1024.0 * 1024.0));
        std::printf("bench-result public_listing.query_ms %.1f\n", vt::bench::median(libraryMs));
        std::printf("bench-result public_listing.query_min_ms %.1f\n", vt::bench::minimum(libraryMs));
        std::printf("bench-result public_listing.reader_ms %.1f\n", vt::bench::median(readerMs));
        std::printf("bench-result public_listing.reader_min_ms %.1f\n", vt::bench::minimum(readerMs));
        std::printf("bench-result public_listing.ratio %.2f\n", vt::bench::median(ratios));
        std::printf("bench-result public_listing.ratio_min %.2f\n", vt::bench::minimum(ratios));
        std::printf("bench-result public_listing.query_heap_mib %.1f\n", libraryHeap);
        std::printf("bench-result public_listing.reader_heap_mib %.1f\n", readerHeap);
        session.terminate();
    }
    std::printf("bench-result public_listing.ok %d\n", ok ? 1 : 0);
    return ok ? 0 : 1;
}
