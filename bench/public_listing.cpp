// A listing of 100,000 documents through the public waiting query, against the listing reader
// alone over the same reply, and against the same request and reader through the web-service
// layer alone (what the transport and the service add to the reader). Given several sizes, it
// lists a container of each in the same process, the sizes taking turns within every round;
// bench/run gives each size a process of its own instead, as an application's first load meets
// a fresh process, and compares their times per document itself.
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
// Peak heap is counted through the global allocation functions of this program (operator new:
// what the XML parser and TLS take through malloc is not counted), but only for allocations
// made outside the local service's threads (the service runs in this process
// and marks each of its threads when it first answers), so the figures are the client's
// alone: everything the public query holds at its peak, and what the reader holds at its
// peak beyond the reply text it is given. Each measurement starts once the heap holds still,
// so that what the library's threads free after a report does not hide the next one's growth.
// Once it holds still again after a load, what is left is what the session keeps of it (the
// cached items and the listing): per document, it is set against what the reader's records of
// the same reply hold.
//
// The reply is fetched for the reference whatever its length (the public query reads it as it
// arrives, with no cap on its text), so the floor holds at any size: the same reply fetched
// whole, then read once.
//
//     bench_public_listing [entries[,entries...]] [rounds] [name]
//         default 100000, 3 rounds, "public_listing": the prefix of the first size's result
//         lines; each further size's prefix ends in "_<entries>"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

#include "support/CountedHeap.h"
#include "LocalService.h"
#include "Network/Connection.h"
#include "Network/ConnectionFactory.h"
#include "Network/EventProtocol.h"
#include "Network/ReplySink.h"
#include "Timing.h"
#include "WideBounds.h"
#include "internal/session/Vantrel.h"
#include "internal/session/VantrelInternal.h"
#include "model/StorageModel.h"
#include "parsers/XmlParser.h"
#include "services/ServiceRequest.h"
#include "vtr/Account.h"
#include "vtr/Container.h"
#include "vtr/Filter.h"
#include "vtr/Vantrel.h"

using countedheap::heapInUse;
using countedheap::heapPeak;
using countedheap::serviceThread;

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

// Whether every measurement starts from a heap that holds no free memory (the default; the
// environment's BENCH_LISTING_KEEP_HEAP=1 keeps it). A load fills fresh memory, each fresh page
// costing a page fault when first touched (tens of microseconds on a virtual machine); what the
// C library keeps of the memory earlier rounds freed would spare the smaller sizes most of
// theirs, so the time per document would compare page faults rather than work. Released, each
// measured load fills fresh memory, as a first load in a new process does.
const bool releaseFreeMemory = [] {
    const char* keep = std::getenv("BENCH_LISTING_KEEP_HEAP");
    return keep == nullptr || std::string(keep) != "1";
}();

// What one call's heap came to: its high-water mark above what was in use before it, and
// what it still holds once the heap holds still again (a first load's cache stays).
struct HeapUse {
    std::size_t peak = 0;
    std::size_t held = 0;
};

HeapUse heapUse(const std::function<void()>& work) {
    settle();
    if (releaseFreeMemory) malloc_trim(0);
    const std::size_t before = heapInUse.load();
    heapPeak = before;
    work();
    const std::size_t peak = heapPeak.load();
    settle();
    const std::size_t after = heapInUse.load();
    return {peak > before ? peak - before : 0, after > before ? after - before : 0};
}

constexpr double kMiB = 1024.0 * 1024.0;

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

// Fresh memory costs a page fault when first touched: on a virtual machine the faults can take
// most of a load's time, so each round counts them.
long processFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// One container's listing and its figures.
struct Listing {
    std::uint32_t entries = 0;
    std::string name;  // the prefix of its result lines
    std::uint64_t box = 0;
    std::string request;  // the "queryFolder" element the library sent for it
    std::shared_ptr<const std::string> reply;

    // Rounds in turns: the public query, the request and its reader through the layer, the
    // reader alone.
    struct Part {
        std::vector<double> ms;
        std::vector<double> faults;  // the process's minor page faults, per round
        double heapMiB = 0;
        std::vector<double> heldBytes;  // what each round left on the heap, once it held still
        void measure(const std::function<void()>& work) {
            double seconds = 0;
            const long faultsBefore = processFaults();
            const HeapUse use = heapUse([&] { seconds = vt::bench::seconds(work); });
            faults.push_back(static_cast<double>(processFaults() - faultsBefore));
            ms.push_back(seconds * 1e3);
            heapMiB = std::max(heapMiB, static_cast<double>(use.peak) / kMiB);
            heldBytes.push_back(static_cast<double>(use.held));
        }
    };
    Part query, layer, reader;
    std::vector<double> ratios, layerRatios;
    double recordBytes = 0;  // heap the reader's records of the reply hold, per document
};

std::vector<std::uint32_t> sizesFrom(const char* text) {
    std::vector<std::uint32_t> sizes;
    std::istringstream list(text);
    std::string size;
    while (std::getline(list, size, ',')) {
        sizes.push_back(static_cast<std::uint32_t>(std::max(1, std::atoi(size.c_str()))));
    }
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::uint32_t> sizes = sizesFrom(argc > 1 ? argv[1] : "100000");
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string name = argc > 3 ? argv[3] : "public_listing";
    const auto result = [](const std::string& prefix, const char* key, const char* format,
                           double value) {
        std::printf("bench-result %s.%s ", prefix.c_str(), key);
        std::printf(format, value);
        std::printf("\n");
    };
    const auto failed = [&](const std::string& prefix) {
        result(prefix, "ok", "%.0f", 0);
        return 1;
    };

    if (releaseFreeMemory) {
        // The C library's own thresholds, held: freeing a large block would otherwise raise
        // them for the rest of the process, and each measurement would start from another heap.
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    }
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
    std::vector<Listing> listings(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        Listing& listing = listings[i];
        listing.entries = sizes[i];
        listing.name = i == 0 ? name : name + "_" + std::to_string(sizes[i]);
        listing.box = model->addContainer(home, "box-" + std::to_string(i));
        for (std::uint32_t document = 0; document < listing.entries; ++document) {
            model->addDocument(listing.box, {"document-" + std::to_string(document)});
        }
    }
    ConnectionFactory::getInstance().setHost(service.address());
    vt::bench::widenTransportBounds();

    bool ok = true;
    {
        vtr::Vantrel session = vtr::Vantrel::logIn(kUser, kPassword, kTenant);
        const std::uint64_t user = dynamic_cast<VTN::VantrelInternal&>(session.getVtnPeer()).userId();

        const auto publicQuery = [&](const Listing& listing) {
            vtr::Vantrel::QueryJoinError error;
            const vtr::Filter page = vtr::Filter().setCount(listing.entries);
            const vtr::QueryResult result = session.query(listing.box, page, error).getQueryResult();
            if (!result || result.itemsLoaded() != listing.entries) {
                std::ostringstream cause;
                if (error) error.printError(cause);
                std::printf("public query failed: %s: %s (%llu items)\n", error.context.c_str(),
                            cause.str().c_str(),
                            static_cast<unsigned long long>(result ? result.itemsLoaded() : 0));
                ok = false;
            }
        };
        NIMB::EventProtocol client;
        // A "queryFolder" request through the web-service layer alone: its reply text.
        const auto fetch = [&](const std::string& request) {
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
        for (Listing& listing : listings) {
            // One unmeasured load, which also leaves the request to replay in the service's log.
            session.clearCache();
            publicQuery(listing);
            listing.request = lastListingRequest(service);
            if (!ok || listing.request.empty()) {
                std::printf("no listing request to replay: the first load of %u failed\n",
                            listing.entries);
                session.terminate();
                return failed(listing.name);
            }
            std::string reply = fetch(listing.request);
            if (readListing(reply) != listing.entries) {
                std::printf("the replayed listing did not read as %u documents\n", listing.entries);
                session.terminate();
                return failed(listing.name);
            }
            listing.reply = std::make_shared<const std::string>(std::move(reply));
        }
        session.clearCache();
        readListing(*listings.front().reply);  // warms the allocator for the reader as the loads did for the query
        // From here on the service answers each listing with the text it sent its first load:
        // building it anew from its model for every request grows faster than the listing
        // does, which is the local service's cost and not the library's, so the measured loads
        // and the floor all get it ready-made.
        std::map<std::string, std::shared_ptr<const std::string>> readyReplies;
        for (const Listing& listing : listings) readyReplies[listing.request] = listing.reply;
        service.route([readyReplies](const vt::testing::RecordedRequest& received)
                          -> std::optional<vt::testing::Reply> {
            if (received.soapAction() != "queryFolder") return std::nullopt;
            for (const auto& [request, reply] : readyReplies) {
                if (received.body.find(request) != std::string::npos) {
                    serviceThread = true;
                    return vt::testing::Reply(200, *reply);
                }
            }
            return std::nullopt;
        });

        for (int round = 0; round < rounds; ++round) {
            for (Listing& listing : listings) {
                session.clearCache();  // every round is a first load
                listing.query.measure([&] { publicQuery(listing); });
                listing.layer.measure(
                    [&] { ok = readListing(fetch(listing.request)) == listing.entries && ok; });
                listing.reader.measure(
                    [&] { ok = readListing(*listing.reply) == listing.entries && ok; });
                std::printf("round %d, %u documents: query %.1f ms, %.3f page faults per document; "
                            "layer %.1f ms, %.3f; reader %.1f ms, %.3f; load average %s\n",
                            round + 1, listing.entries, listing.query.ms.back(),
                            listing.query.faults.back() / listing.entries, listing.layer.ms.back(),
                            listing.layer.faults.back() / listing.entries,
                            listing.reader.ms.back(), listing.reader.faults.back() / listing.entries,
                            vt::bench::loadAverage().c_str());
                std::fflush(stdout);
                listing.ratios.push_back(listing.query.ms.back() / listing.reader.ms.back());
                listing.layerRatios.push_back(listing.query.ms.back() / listing.layer.ms.back());
            }
        }
        session.clearCache();
        // The reference for what the cache holds per item: the records the listing's reader
        // makes of the same reply, held as the reader hands them over.
        for (Listing& listing : listings) {
            std::vector<NIMB::Document> records;
            const HeapUse use = heapUse([&] {
                std::uint64_t total = 0, start = 0, perPage = 0;
                records = NIMB::XmlParser::xmlToDocuments(*listing.reply, total, start, perPage);
            });
            ok = records.size() == listing.entries && ok;
            listing.recordBytes = static_cast<double>(use.held) / listing.entries;
        }

        using vt::bench::median;
        using vt::bench::minimum;
        const Listing& first = listings.front();
        for (std::size_t i = 0; i < listings.size(); ++i) {
            const Listing& listing = listings[i];
            const double replyMiB = static_cast<double>(listing.reply->size()) / kMiB;
            std::printf("listing of %u documents (reply %.1f MiB), load average %s, %d rounds in turns,\n"
                        "ms median (minimum), peak heap:\n"
                        "public waiting query, first load:  %8.1f (%.1f), %.1f MiB\n"
                        "the request through the layer:     %8.1f (%.1f), %.1f MiB\n"
                        "the listing reader alone:          %8.1f (%.1f), %.1f MiB beyond the reply\n"
                        "query / reader per round %.2f (min %.2f); query / layer per round %.2f (min %.2f)\n",
                        listing.entries, replyMiB, vt::bench::loadAverage().c_str(), rounds,
                        median(listing.query.ms), minimum(listing.query.ms), listing.query.heapMiB,
                        median(listing.layer.ms), minimum(listing.layer.ms), listing.layer.heapMiB,
                        median(listing.reader.ms), minimum(listing.reader.ms), listing.reader.heapMiB,
                        median(listing.ratios), minimum(listing.ratios), median(listing.layerRatios),
                        minimum(listing.layerRatios));
            const std::string& prefix = listing.name;
            result(prefix, "entries", "%.0f", listing.entries);
            result(prefix, "rounds", "%.0f", rounds);
            result(prefix, "reply_mib", "%.1f", replyMiB);
            result(prefix, "query_ms", "%.1f", median(listing.query.ms));
            result(prefix, "query_min_ms", "%.1f", minimum(listing.query.ms));
            result(prefix, "reader_ms", "%.1f", median(listing.reader.ms));
            result(prefix, "reader_min_ms", "%.1f", minimum(listing.reader.ms));
            result(prefix, "ratio", "%.2f", median(listing.ratios));
            result(prefix, "ratio_min", "%.2f", minimum(listing.ratios));
            result(prefix, "layer_ms", "%.1f", median(listing.layer.ms));
            result(prefix, "layer_min_ms", "%.1f", minimum(listing.layer.ms));
            result(prefix, "layer_ratio", "%.2f", median(listing.layerRatios));
            result(prefix, "layer_ratio_min", "%.2f", minimum(listing.layerRatios));
            result(prefix, "query_heap_mib", "%.1f", listing.query.heapMiB);
            result(prefix, "layer_heap_mib", "%.1f", listing.layer.heapMiB);
            result(prefix, "reader_heap_mib", "%.1f", listing.reader.heapMiB);
            // Page faults per document, median of the rounds (the whole process's: the local
            // service's threads included).
            const auto faultsPerDocument = [&](const Listing::Part& part) {
                return median(part.faults) / listing.entries;
            };
            result(prefix, "query_faults", "%.3f", faultsPerDocument(listing.query));
            result(prefix, "layer_faults", "%.3f", faultsPerDocument(listing.layer));
            result(prefix, "reader_faults", "%.3f", faultsPerDocument(listing.reader));
            result(prefix, "free_memory_released", "%.0f", releaseFreeMemory ? 1 : 0);
            // What the session holds per cached document once a first load is done and the
            // heap holds still (the listing handed to the caller is gone by then), against what
            // the reader's records of the same reply hold.
            const double heldBytes = median(listing.query.heldBytes) / listing.entries;
            std::printf("held per cached document after the load %.0f bytes; the reader's records "
                        "%.0f bytes per document; %.2f\n",
                        heldBytes, listing.recordBytes, heldBytes / listing.recordBytes);
            result(prefix, "held_per_document_bytes", "%.0f", heldBytes);
            result(prefix, "record_bytes", "%.0f", listing.recordBytes);
            result(prefix, "held_ratio", "%.2f", heldBytes / listing.recordBytes);
            if (i == 0) continue;
            // Time per document against the first size's, round by round (the rounds took the
            // sizes in turns), and the peak heap per document.
            std::vector<double> perDocument, floorPerDocument;
            for (int round = 0; round < rounds; ++round) {
                perDocument.push_back((listing.query.ms[round] / listing.entries) /
                                      (first.query.ms[round] / first.entries));
                floorPerDocument.push_back((listing.layer.ms[round] / listing.entries) /
                                           (first.layer.ms[round] / first.entries));
            }
            const double heapPerDocument = (listing.query.heapMiB / listing.entries) /
                                           (first.query.heapMiB / first.entries);
            std::printf("per document against %u: time %.2f (min %.2f), peak heap %.2f; the floor's "
                        "time %.2f (min %.2f)\n",
                        first.entries, median(perDocument), minimum(perDocument), heapPerDocument,
                        median(floorPerDocument), minimum(floorPerDocument));
            result(prefix, "per_document_time", "%.2f", median(perDocument));
            result(prefix, "per_document_time_min", "%.2f", minimum(perDocument));
            result(prefix, "per_document_heap", "%.2f", heapPerDocument);
            result(prefix, "floor_per_document_time", "%.2f", median(floorPerDocument));
            result(prefix, "floor_per_document_time_min", "%.2f", minimum(floorPerDocument));
        }
        session.terminate();
    }
    for (const Listing& listing : listings) result(listing.name, "ok", "%.0f", ok ? 1 : 0);
    return ok ? 0 : 1;
}
