// What reading a large document listing costs next to the bare DOM parse.
//
// A "queryFolder" reply of 10,000 document entries (with OpenSearch totals and key values)
// goes through what a listing callback runs - the fault check and the one-pass reading of the
// documents and their totals - and through one plain Poco::XML::DOMParser::parseString. The
// two are timed in paired, interleaved rounds (listing, bare parse, listing, bare parse, ...)
// so that both see the same state of the machine, each by the CPU time of its thread; the
// median and the minimum of the rounds are printed, and the ratio is the median of the rounds' own ratios. Peak heap is counted
// through the global allocation functions of this program. The Google Benchmark runs that
// follow break the listing down into its parts.
//
// Arguments: [rounds] (default 21), then Google Benchmark's own.

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>

#include "ServiceContract.h"
#include "Timing.h"
#include "parsers/XmlNamespaces.h"
#include "parsers/XmlParser.h"
#include "parsers/XmlReading.h"

namespace {

std::atomic<std::size_t> heapInUse{0};
std::atomic<std::size_t> heapPeak{0};

void countAllocation(void* block) {
    const std::size_t now = heapInUse += malloc_usable_size(block);
    std::size_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
}

void countRelease(void* block) {
    if (block != nullptr) {
        heapInUse -= malloc_usable_size(block);
    }
}

}  // namespace

void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    countAllocation(block);
    return block;
}

// GCC cannot see that this pair matches once it inlines them into a caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void operator delete(void* block) noexcept {
    countRelease(block);
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace {

constexpr int kEntries = 10000;

std::string listingReply() {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<SOAP-ENV:Body><nmb:queryFolderResponse xmlns:nmb=\"" +
        std::string(ServiceContract::kServiceNamespace) +
        "\">\n<atom:feed xmlns:atom=\"" + NIMB::XmlNamespaces::ATOM + "\" xmlns:os=\"" +
        NIMB::XmlNamespaces::OS + "\" xmlns:dc=\"" +
        ServiceContract::kDirectoryNamespace + "\" xmlns:ni=\"" +
        ServiceContract::kNoIndexNamespace +
        "\">\n"
        "  <atom:title>listing</atom:title>\n"
        "  <os:totalResults>" +
        std::to_string(kEntries) +
        "</os:totalResults>\n"
        "  <os:startIndex>0</os:startIndex>\n"
        "  <os:itemsPerPage>" +
        std::to_string(kEntries) + "</os:itemsPerPage>\n";
    for (int i = 0; i < kEntries; ++i) {
        const std::string n = std::to_string(i);
        xml += "  <atom:entry>\n"
               "    <atom:title>document-" + n + "</atom:title>\n"
               "    <atom:category term=\".txt\"/>\n"
               "    <atom:link rel=\"edit-media\" href=\"https://host/v1/users/7/documents/" + n +
               "\" type=\"text/plain\" length=\"" + std::to_string(1000 + i) + "\"/>\n"
               "    <dc:folder>5</dc:folder>\n"
               "    <dc:document>" + std::to_string(100000 + i) + "</dc:document>\n"
               "    <atom:published>2020-01-01T12:00:00Z</atom:published>\n"
               "    <atom:updated>2020-01-02T12:00:00Z</atom:updated>\n"
               "    <dc:md5>0cc175b9c0f1b6a831c399e269772661</dc:md5>\n"
               "    <atom:id>urn:vantrel:document:" + n + "</atom:id>\n"
               "    <dc:colour>blue</dc:colour>\n"
               "    <dc:project>apollo-" + n + "</dc:project>\n"
               "    <ni:note>not indexed &amp; free text</ni:note>\n"
               "  </atom:entry>\n";
    }
    xml += "</atom:feed></nmb:queryFolderResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
    return xml;
}

const std::string& reply() {
    static const std::string text = listingReply();
    return text;
}

// What a listing callback does with the reply.
std::size_t readListing(const std::string& text) {
    const NIMB::Fault fault = NIMB::XmlParser::parseForError(text);
    if (fault.code != 0) {
        std::abort();
    }
    std::uint64_t total = 0;
    std::uint64_t start = 0;
    std::uint64_t perPage = 0;
    const std::vector<NIMB::Document> documents =
        NIMB::XmlParser::xmlToDocuments(text, total, start, perPage);
    if (documents.size() != kEntries || total != kEntries || perPage != kEntries) {
        std::abort();
    }
    return documents.size();
}

std::size_t bareParse(const std::string& text) {
    Poco::XML::DOMParser parser;
    Poco::AutoPtr<Poco::XML::Document> document = parser.parseString(text);
    return document->documentElement()->nodeName().size();
}

void BM_Readers(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(readListing(reply()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply().size()));
}
BENCHMARK(BM_Readers)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The parts on their own: the fault check, the entries alone, the totals alone and the tree
// parse the readers were built on before.
void BM_FaultCheck(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(NIMB::XmlParser::parseForError(reply()).code);
    }
}
BENCHMARK(BM_FaultCheck)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_XmlToDocuments(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(NIMB::XmlParser::xmlToDocuments(reply()).size());
    }
}
BENCHMARK(BM_XmlToDocuments)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_OpenSearchTotals(benchmark::State& state) {
    for (auto _ : state) {
        std::uint64_t total = 0;
        std::uint64_t start = 0;
        std::uint64_t perPage = 0;
        benchmark::DoNotOptimize(
            NIMB::XmlParser::fetchOpenSearchTotals(reply(), total, start, perPage));
    }
}
BENCHMARK(BM_OpenSearchTotals)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_ParseOnly(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(NIMB::XmlReading::parseUtf8(reply()).get());
    }
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_BareDomParse(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(bareParse(reply()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply().size()));
}
BENCHMARK(BM_BareDomParse)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Processor time of this thread in milliseconds: the readers run on the caller's thread
// alone, and processor time is less disturbed than wall time by whatever else the machine runs.
double cpuMilliseconds(const std::function<void()>& work) { return vt::bench::cpuSeconds(work) * 1e3; }

// Heap high-water mark of one call, above what was in use before it.
template <typename Work>
double peakHeapMiB(Work work) {
    const std::size_t before = heapInUse.load();
    heapPeak = before;
    work();
    return static_cast<double>(heapPeak.load() - before) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 21;
    if (argc > 1 && argv[1][0] != '-') {
        rounds = std::max(1, std::atoi(argv[1]));
        --argc;
        ++argv;
    }
    benchmark::Initialize(&argc, argv);
    const std::string& text = reply();
    std::printf("reply: %d entries, %.1f MiB\n", kEntries,
                static_cast<double>(text.size()) / (1024.0 * 1024.0));

    // Measured before the timing runs so the figures are those of one cold call each.
    const double readersHeap = peakHeapMiB([&] { readListing(text); });
    const double bareHeap = peakHeapMiB([&] { bareParse(text); });

    // One unmeasured pair warms the allocator and the caches for both.
    readListing(text);
    bareParse(text);
    std::vector<double> readerTimes;
    std::vector<double> bareTimes;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        const double reader = cpuMilliseconds([&] { benchmark::DoNotOptimize(readListing(text)); });
        const double bare = cpuMilliseconds([&] { benchmark::DoNotOptimize(bareParse(text)); });
        readerTimes.push_back(reader);
        bareTimes.push_back(bare);
        ratios.push_back(reader / bare);
    }
    const double readerMs = vt::bench::median(readerTimes);
    const double readerMinMs = vt::bench::minimum(readerTimes);
    const double bareMs = vt::bench::median(bareTimes);
    const double bareMinMs = vt::bench::minimum(bareTimes);
    const double ratio = vt::bench::median(ratios);
    const double ratioMin = vt::bench::minimum(ratios);

    std::printf("\n%d paired rounds, median (minimum):\n", rounds);
    std::printf("fault check + one-pass documents and totals: %8.2f ms (%.2f)\n", readerMs,
                readerMinMs);
    std::printf("bare DOMParser::parseString:                 %8.2f ms (%.2f)\n", bareMs,
                bareMinMs);
    std::printf("ratio listing / bare parse, per round:       %8.2f (%.2f) (aim: <= 1)\n",
                ratio, ratioMin);
    std::printf("bench-result readers.readers_ms %.2f\n", readerMs);
    std::printf("bench-result readers.readers_min_ms %.2f\n", readerMinMs);
    std::printf("bench-result readers.bare_parse_ms %.2f\n", bareMs);
    std::printf("bench-result readers.bare_parse_min_ms %.2f\n", bareMinMs);
    std::printf("bench-result readers.ratio %.2f\n", ratio);
    std::printf("bench-result readers.ratio_min %.2f\n", ratioMin);

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak heap, listing over the 10,000-entry reply:  %8.1f MiB\n", readersHeap);
    std::printf("peak heap, bare parse of the same reply:         %8.1f MiB\n", bareHeap);
    std::printf("peak resident set of this process:               %8.1f MiB\n",
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    std::printf("bench-result readers.readers_heap_mib %.1f\n", readersHeap);
    std::printf("bench-result readers.bare_heap_mib %.1f\n", bareHeap);
    std::fflush(stdout);

    // Where the time goes, part by part.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
