// A listing of 100,000 documents through the public waiting query, against the listing reader
// alone over the same reply, and against the same request and reader through the web-service
// layer alone (what the transport and the service add to the reader).
//
// The library's figure is a first load (the cache is dropped before each round): the public
// form, the hub's query, the service's "queryFolder" reply received whole, read, merged into
// the cache and the listing, and handed back through the waiting delegate. The reference is
// what the reply handler of that request runs over the reply text - the fault check and the
// one-pass reading of the documents and their totals - on the caller's thread, with the text
// fetched once beforehand by replaying the library's own request through the web-service
// layer. The three are timed by the wall clock in interleaved rounds (query, layer, reader,
// query, ...); each ratio is the median of the rounds' own ratios (above 1: the public query
// takes longer). The public query makes one more, small request (the container listing) than
// the layer's "queryFolder" alone.
//
// Peak heap is counted through the global allocation functions of this program, but only
// for allocations made outside the local service's threads (the service runs in this process
// and marks each of its threads when it first answers), so the figures are the client's
// alone: everything the public query holds at its peak, and what the reader holds at its
// peak beyond the reply text it is given. Each measurement starts once the heap holds still,
// so that what the library's threads free after a report does not hide the next one's growth.
//
// The reply is fetched for the reference whatever its length (the public query reads it as it
// arrives, with no cap on its text), so the floor holds at any size: the same reply fetched
// whole, then read once.
//
//     bench_public_listing [entries] [rounds] [name]  (default 100000, 3 rounds, "public_listing":
//                                                      the prefix of its result lines)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LocalService.h"
#include "Network/Connection.h"
#include "Network/ConnectionFactory.h"
#include "Network/EventProtocol.h"
#include "Network/ReplySink.h"
#include "Timing.h"
#include "internal/session/Vantrel.h"
#include "internal/session/VantrelInternal.h"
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

// What the listing's reply handler runs over the reply: the number of documents read, 0 for a
// fault or a reply that is no listing (an empty one, say, when the service refused the
// request), as the handler reports those.
std::size_t readListing(const std::string& text) {
    try {
        if (NIMB::XmlParser::parseForError(text).code != 0) {
            return 0;
        }
        std::uint64_t total = 0;
        std::uint64_t start = 0;
        std::uint64_t perPage = 0;
        return NIMB::XmlParser::xmlToDocuments(text, total, start, perPage).size();
    } catch (const std::exception&) {
        return 0;
    }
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

// The text of a reply, whatever its length.
class ReplyText : public NIMB::ReplySink {
public:
    std::string text;
    void open(unsigned int, std::int64_t announcedLength) override {
        text.clear();
        if (announcedLength > 0) text.reserve(static_cast<std::size_t>(announcedLength));
    }
    bool take(const char* data, std::size_t size) override {
        text.append(data, size);
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::uint32_t entries =
        argc > 1 ? static_cast<std::uint32_t>(std::max(1, std::atoi(argv[1]))) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string name = argc > 3 ? argv[3] : "public_listing";
    const auto result = [&name](const char* key, const char* format, double value) {
        std::printf("bench-result %s.%s ", name.c_str(), key);
        std::printf(format, value);
        std::printf("\n");
    };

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
    // The local service builds a listing's reply whole before it sends the head, which for the
    // largest listings on a crowded machine takes longer than an attempt's bound (the first,
    // unmeasured load): the figures are of a load that ends, so the bounds are wide.
    TransportBounds wide;
    wide.attempt = std::chrono::minutes(10);
    wide.exchange = std::chrono::minutes(30);
    Connection::setBounds(wide);

    bool ok = true;
    {
        vtr::Vantrel session = vtr::Vantrel::logIn(kUser, kPassword, kTenant);
        const std::uint64_t user = dynamic_cast<VTN::VantrelInternal&>(session.getVtnPeer()).userId();
        const vtr::Filter page = vtr::Filter().setCount(entries);

        const auto publicQuery = [&] {
            vtr::Vantrel::QueryJoinError error;
            const vtr::QueryResult result = session.query(box, page, error).getQueryResult();
            if (!result || result.itemsLoaded() != entries) {
                std::ostringstream cause;
                if (error) error.printError(cause);
                std::printf("public query failed: %s: %s (%llu items)\n", error.context.c_str(),
                            cause.str().c_str(),
                            static_cast<unsigned long long>(result ? result.itemsLoaded() : 0));
                ok = false;
            }
        };
        // One unmeasured load, which also leaves the request to replay in the service's log.
        publicQuery();
        // The same "queryFolder" request through the web-service layer alone: its reply text.
        const std::string request = lastListingRequest(service);
        if (!ok || request.empty()) {
            std::printf("no listing request to replay: the first load failed\n");
            std::printf("bench-result public_listing.ok 0\n");
            session.terminate();
            return 1;
        }
        NIMB::EventProtocol client;
        const auto fetch = [&] {
            std::string reply;
            auto text = std::make_shared<ReplyText>();
            auto connection = NIMB::ServiceRequest::open(
                user, &client, [&](bool answered, std::string body, unsigned int, NIMB::EventProtocol*) {
                    if (answered) reply = body.empty() ? std::move(text->text) : std::move(body);
                });
            connection->setReplySink(text);
            NIMB::ServiceRequest::sendSoap(connection, "queryFolder", request);
            return reply;
        };
        const std::string reply = fetch();
        if (readListing(reply) != entries) {
            std::printf("the replayed listing did not read as %u documents\n", entries);
            std::printf("bench-result public_listing.ok 0\n");
            session.terminate();
            return 1;
        }
        readListing(reply);  // warms the allocator for the reader as the load did for the query
        // From here on the service answers the listing with the text it sent the first load:
        // building it anew from its model for every request grows faster than the listing
        // does, which is the local service's cost and not the library's, so the measured loads
        // and the floor all get it ready-made.
        const auto readyReply = std::make_shared<const std::string>(reply);
        service.route([readyReply](const vt::testing::RecordedRequest& received)
                          -> std::optional<vt::testing::Reply> {
            if (received.soapAction() != "queryFolder") return std::nullopt;
            serviceThread = true;
            return vt::testing::Reply(200, *readyReply);
        });

        // Rounds in turns: the public query, the request and its reader through the layer,
        // the reader alone.
        struct Part {
            std::vector<double> ms;
            double heapMiB = 0;
            void measure(const std::function<void()>& work) {
                double seconds = 0;
                heapMiB = std::max(heapMiB, peakHeapMiB([&] { seconds = vt::bench::seconds(work); }));
                ms.push_back(seconds * 1e3);
            }
        };
        Part query, layer, reader;
        std::vector<double> ratios, layerRatios;
        for (int round = 0; round < rounds; ++round) {
            session.clearCache();  // every round is a first load
            query.measure(publicQuery);
            layer.measure([&] { ok = readListing(fetch()) == entries && ok; });
            reader.measure([&] { ok = readListing(reply) == entries && ok; });
            ratios.push_back(query.ms.back() / reader.ms.back());
            layerRatios.push_back(query.ms.back() / layer.ms.back());
        }
        using vt::bench::median;
        using vt::bench::minimum;
        const double replyMiB = static_cast<double>(reply.size()) / (1024.0 * 1024.0);
        std::printf("listing of %u documents (reply %.1f MiB), load average %s, %d rounds in turns,\n"
                    "ms median (minimum), peak heap:\n"
                    "public waiting query, first load:  %8.1f (%.1f), %.1f MiB\n"
                    "the request through the layer:     %8.1f (%.1f), %.1f MiB\n"
                    "the listing reader alone:          %8.1f (%.1f), %.1f MiB beyond the reply\n"
                    "query / reader per round %.2f (min %.2f); query / layer per round %.2f (min %.2f)\n",
                    entries, replyMiB, vt::bench::loadAverage().c_str(), rounds, median(query.ms),
                    minimum(query.ms), query.heapMiB, median(layer.ms), minimum(layer.ms), layer.heapMiB,
                    median(reader.ms), minimum(reader.ms), reader.heapMiB, median(ratios), minimum(ratios),
                    median(layerRatios), minimum(layerRatios));
        result("entries", "%.0f", entries);
        result("rounds", "%.0f", rounds);
        result("reply_mib", "%.1f", replyMiB);
        result("query_ms", "%.1f", median(query.ms));
        result("query_min_ms", "%.1f", minimum(query.ms));
        result("reader_ms", "%.1f", median(reader.ms));
        result("reader_min_ms", "%.1f", minimum(reader.ms));
        result("ratio", "%.2f", median(ratios));
        result("ratio_min", "%.2f", minimum(ratios));
        result("layer_ms", "%.1f", median(layer.ms));
        result("layer_min_ms", "%.1f", minimum(layer.ms));
        result("layer_ratio", "%.2f", median(layerRatios));
        result("layer_ratio_min", "%.2f", minimum(layerRatios));
        result("query_heap_mib", "%.1f", query.heapMiB);
        result("layer_heap_mib", "%.1f", layer.heapMiB);
        result("reader_heap_mib", "%.1f", reader.heapMiB);
        session.terminate();
    }
    result("ok", "%.0f", ok ? 1 : 0);
    return ok ? 0 : 1;
}
