// Upload and download of one large file through the library and through curl, against the
// same local service over the same TLS, with the library's peak resident memory. Prints
// figures; there is no pass or fail.
//
//     bench_transfers [MiB]        (default 256; a 16 MiB run is added for the memory comparison)
//
// The service runs in a child process, so the memory figures are the library's alone.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "LocalService.h"
#include "Network/ConnectionFactory.h"
#include "PrivateDirectory.h"
#include "Timing.h"
#include "content/ContentStore.h"
#include "services/DocumentServiceNetwork.h"
#include "services/TransferEventProtocol.h"

namespace {

using vt::bench::best;
using vt::bench::kRounds;
using vt::bench::seconds;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kFolderId = 1;

// Counts notices and remembers the outcome; holds nothing per chunk.
class Receiver : public NIMB::TransferEventProtocol {
public:
    void onUploadCompleted(NIMB::Document& document, std::uint64_t, std::uint64_t) override {
        ok = true;
        documentId = document.id;
    }
    void onUploadFailed(NIMB::Document&, std::uint64_t, std::uint32_t, std::string, std::string) override { ok = false; }
    void onDownloadCompleted(NIMB::Document&, std::uint64_t, std::string, std::uint64_t) override { ok = true; }
    void onDownloadCompleted(NIMB::Document&, std::uint64_t, unsigned char* data, std::uint64_t) override {
        delete[] data;  // handed over by the engine
        ok = true;
    }
    void onDownloadFailed(NIMB::Document&, std::uint64_t, std::uint32_t, std::string, std::string) override {
        ok = false;
    }
    void onChunkSent(NIMB::Document&, std::uint64_t, std::uint64_t, std::uint64_t) override { ++notices; }
    void onChunkReceived(NIMB::Document&, std::uint64_t, std::uint64_t, std::uint64_t) override { ++notices; }

    bool ok = false;
    std::uint64_t documentId = 0;
    std::uint64_t notices = 0;
};

// Kilobytes of a "Vm…:" line of /proc/self/status.
std::uint64_t statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1));
    }
    return 0;
}

// Starts a new peak: VmHWM falls back to the current resident size.
void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

void writeRandomFile(const std::string& path, std::uint64_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    std::mt19937_64 generator(42);
    std::vector<std::uint64_t> block(kMiB / sizeof(std::uint64_t));
    for (std::uint64_t written = 0; written < size; written += kMiB) {
        for (auto& word : block) word = generator();
        file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(std::min(kMiB, size - written)));
    }
}

int shell(const std::string& command) { return std::system(command.c_str()); }

struct Service {
    pid_t pid = -1;
    std::string address;
    std::string caFile;
    int stop = -1;  // closing it ends the service
};

// Runs the service with a content store in a child process until the pipe to it closes.
Service startService() {
    Service service;
    service.address = vt::testing::uniqueLoopbackAddress();
    int toParent[2];
    int toChild[2];
    if (::pipe(toParent) != 0 || ::pipe(toChild) != 0) std::exit(1);
    service.pid = ::fork();
    if (service.pid == 0) {
        ::close(toParent[0]);
        ::close(toChild[1]);
        {
            vt::testing::LocalService local(service.address);
            auto store = vt::testing::ContentStore::attach(local);
            const std::string ca = local.caCertificatePath() + "\n";
            (void)!::write(toParent[1], ca.data(), ca.size());
            ::close(toParent[1]);
            char ignored;
            while (::read(toChild[0], &ignored, 1) > 0) {
            }
        }
        ::_exit(0);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    char buffer[512];
    for (ssize_t got; (got = ::read(toParent[0], buffer, sizeof buffer)) > 0;) service.caFile.append(buffer, got);
    ::close(toParent[0]);
    if (!service.caFile.empty() && service.caFile.back() == '\n') service.caFile.pop_back();
    service.stop = toChild[1];
    return service;
}

struct Figures {
    double uploadSeconds = 0;
    double downloadSeconds = 0;
    std::uint64_t uploadPeakKiB = 0;    // above the resident size before the transfer
    std::uint64_t downloadPeakKiB = 0;
    bool ok = true;
};

Figures libraryTransfers(const std::string& directory, const std::string& name, std::uint64_t size) {
    NIMB::DocumentServiceNetwork documents;
    Figures figures;
    std::uint64_t documentId = 0;
    figures.uploadSeconds = best([&] {
        Receiver receiver;
        NIMB::Document document(name);
        document.folderId = kFolderId;
        resetPeak();
        const std::uint64_t before = statusKiB("VmRSS");
        const double time = seconds([&] { documents.upload(0, document, directory, name, size, &receiver, 1); });
        figures.uploadPeakKiB = std::max(figures.uploadPeakKiB, statusKiB("VmHWM") - before);
        figures.ok = figures.ok && receiver.ok;
        documentId = receiver.documentId;
        return time;
    });
    figures.downloadSeconds = best([&] {
        Receiver receiver;
        NIMB::Document document(name);
        document.id = documentId;
        document.folderId = kFolderId;
        resetPeak();
        const std::uint64_t before = statusKiB("VmRSS");
        const double time = seconds([&] {
            documents.download(0, document, directory, name + ".down", size, &receiver, 2);
        });
        figures.downloadPeakKiB = std::max(figures.downloadPeakKiB, statusKiB("VmHWM") - before);
        figures.ok = figures.ok && receiver.ok;
        return time;
    });
    return figures;
}

Figures curlTransfers(const Service& service, const std::string& path) {
    Figures figures;
    const std::string common = "curl -sS --fail --cacert '" + service.caFile + "' ";
    const std::string base = "https://" + service.address + "/v1/documents/" + std::to_string(kFolderId) + "/";
    const std::string reply = path + ".reply";
    // "Expect:" keeps curl from waiting for a "100 Continue" first, as the library does not;
    // --request-target keeps the request line at the folder's address, to which curl would
    // otherwise append the file's name.
    figures.uploadSeconds = best([&] {
        return seconds([&] {
            figures.ok = figures.ok && shell(common + "-X POST -H 'Content-Type: application/octet-stream' "
                                                      "-H 'X-File-Name: curl.bin' -H 'Expect:' -T '" +
                                             path + "' --request-target '/v1/documents/" + std::to_string(kFolderId) +
                                             "/' -o '" + reply + "' '" + base + "'") == 0;
        });
    });
    std::ifstream replyFile(reply);
    std::stringstream replyText;
    replyText << replyFile.rdbuf();
    const std::string text = replyText.str();
    const auto tag = text.find("<dc:document>");
    if (tag == std::string::npos) {
        figures.ok = false;
        return figures;
    }
    const auto start = tag + 13;
    const std::string documentId = text.substr(start, text.find('<', start) - start);
    figures.downloadSeconds = best([&] {
        return seconds([&] {
            figures.ok = figures.ok && shell(common + "-o '" + path + ".curl' '" + base + documentId + "/1'") == 0;
        });
    });
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 256;
    const Service service = startService();
    if (service.caFile.empty()) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }
    ConnectionFactory::getInstance().setHost(service.address);
    vt::testing::PrivateDirectory directory("vt-bench-transfers");
    const std::string folder = directory.path() + "/";


    // One small round first, so that the one-time costs (TLS set-up, first allocations) do not
    // count as the memory of a transfer.
    writeRandomFile(folder + "warm-up", kMiB);
    libraryTransfers(folder, "warm-up", kMiB);
    const std::uint64_t residentBefore = statusKiB("VmRSS");
    std::printf("library process before the transfers: resident %llu KiB\n",
                static_cast<unsigned long long>(residentBefore));

    std::printf("transfers of one file, best of %d rounds, service on %s\n", kRounds, service.address.c_str());
    std::printf("%8s  %-8s  %10s  %10s  %18s\n", "size", "client", "up MiB/s", "down MiB/s", "peak RSS +KiB up/down");
    std::vector<std::uint64_t> sizes{16, mib};
    if (mib <= 16) sizes = {mib};
    Figures large;
    Figures largeCurl;
    for (std::uint64_t size : sizes) {
        const std::string name = "file-" + std::to_string(size);
        writeRandomFile(folder + name, size * kMiB);
        const Figures library = libraryTransfers(folder, name, size * kMiB);
        const Figures curl = curlTransfers(service, folder + name);
        std::printf("%5lluMiB  %-8s  %10.1f  %10.1f  %8llu / %-8llu%s\n", static_cast<unsigned long long>(size),
                    "library", size / library.uploadSeconds, size / library.downloadSeconds,
                    static_cast<unsigned long long>(library.uploadPeakKiB),
                    static_cast<unsigned long long>(library.downloadPeakKiB), library.ok ? "" : "  (FAILED)");
        std::printf("%5lluMiB  %-8s  %10.1f  %10.1f  %18s%s\n", static_cast<unsigned long long>(size), "curl",
                    size / curl.uploadSeconds, size / curl.downloadSeconds, "-", curl.ok ? "" : "  (FAILED)");
        large = library;
        largeCurl = curl;
        std::remove((folder + name).c_str());
        std::remove((folder + name + ".down").c_str());
        std::remove((folder + name + ".curl").c_str());
    }
    std::printf("ratio library/curl (target >= 0.8): upload %.2f, download %.2f\n",
                largeCurl.uploadSeconds / large.uploadSeconds, largeCurl.downloadSeconds / large.downloadSeconds);
    std::printf("library process: resident %llu KiB now\n", static_cast<unsigned long long>(statusKiB("VmRSS")));
    // For bench/run's table: the figures of the largest size.
    const double largeMiB = static_cast<double>(sizes.back());
    std::printf("bench-result transfers.size_mib %.0f\n", largeMiB);
    std::printf("bench-result transfers.library_up_mib_s %.1f\n", largeMiB / large.uploadSeconds);
    std::printf("bench-result transfers.library_down_mib_s %.1f\n", largeMiB / large.downloadSeconds);
    std::printf("bench-result transfers.curl_up_mib_s %.1f\n", largeMiB / largeCurl.uploadSeconds);
    std::printf("bench-result transfers.curl_down_mib_s %.1f\n", largeMiB / largeCurl.downloadSeconds);
    std::printf("bench-result transfers.ratio_up %.2f\n", largeCurl.uploadSeconds / large.uploadSeconds);
    std::printf("bench-result transfers.ratio_down %.2f\n", largeCurl.downloadSeconds / large.downloadSeconds);
    std::printf("bench-result transfers.resident_before_kib %llu\n", static_cast<unsigned long long>(residentBefore));
    std::printf("bench-result transfers.peak_up_kib %llu\n", static_cast<unsigned long long>(large.uploadPeakKiB));
    std::printf("bench-result transfers.peak_down_kib %llu\n", static_cast<unsigned long long>(large.downloadPeakKiB));
    std::printf("bench-result transfers.ok %d\n", large.ok && largeCurl.ok ? 1 : 0);

    ::close(service.stop);
    ::waitpid(service.pid, nullptr, 0);
    return 0;
}
