// Upload and download of one large file through the library and through curl, in paired,
// interleaved rounds (library, curl, library, curl, ...), against two servers:
// - the local service in bulk mode (no checksum, 16 KiB TLS records), in a child process so
//   that the memory figures are the library's alone;
// - a bare TLS sink and source in this process, which does nothing but move bytes: the
//   ceiling of one HTTPS stream on this machine.
// The library's time is the wall time of its call; curl's is its own transfer timer
// ("time_total"), so the start of its process does not count. Both read and write their files
// on tmpfs (/dev/shm) when the machine has it. Prints figures; there is no pass or fail.
//
//     bench_transfers [MiB] [rounds]        (default 256 MiB, 5 paired rounds)
#include <sys/stat.h>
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

#include "BareTlsServer.h"
#include "LocalService.h"
#include "Network/ConnectionFactory.h"
#include "PrivateDirectory.h"
#include "Timing.h"
#include "TransferRig.h"
#include "content/ContentStore.h"
#include "services/DocumentServiceNetwork.h"
#include "services/TransferEventProtocol.h"

namespace {

using vt::bench::Paired;
using vt::bench::paired;
using vt::bench::measured;
using vt::bench::statusKiB;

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

void writeRandomFile(const std::string& path, std::uint64_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    std::mt19937_64 generator(42);
    std::vector<std::uint64_t> block(kMiB / sizeof(std::uint64_t));
    for (std::uint64_t written = 0; written < size; written += kMiB) {
        for (auto& word : block) word = generator();
        file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(std::min(kMiB, size - written)));
    }
}

// Runs curl with `arguments` and "-w" printing its status and transfer time; the time, or a
// negative number when the transfer failed. The reply body goes where the arguments say.
double curlSeconds(const std::string& arguments) {
    const std::string command = "curl -sS " + arguments + " -w '%{http_code} %{time_total}\\n'";
    FILE* output = ::popen(command.c_str(), "r");
    if (output == nullptr) return -1;
    int status = 0;
    double time = -1;
    const int read = std::fscanf(output, "%d %lf", &status, &time);
    const int exit = ::pclose(output);
    return read == 2 && exit == 0 && status == 200 ? time : -1;
}

struct Side {
    Paired up;
    Paired down;
    bool ok = true;
};

struct Target {
    std::string address;
    std::string documentId;  // what both clients download
};

// One upload through the library; its time, and the stored document's id in `documentId`.
double libraryUpload(NIMB::DocumentServiceNetwork& documents, const std::string& folder, const std::string& name,
                     std::uint64_t size, std::uint64_t& peakKiB, std::uint64_t& documentId, bool& ok) {
    Receiver receiver;
    NIMB::Document document(name);
    document.folderId = kFolderId;
    const double time = measured(
        [&] {
            documents.upload(0, document, folder, name, size, &receiver, 1);
            return receiver.ok;
        },
        peakKiB, ok);
    documentId = receiver.documentId;
    return time;
}

double libraryDownload(NIMB::DocumentServiceNetwork& documents, const std::string& folder, const std::string& name,
                       std::uint64_t documentId, std::uint64_t size, std::uint64_t& peakKiB, bool& ok) {
    Receiver receiver;
    NIMB::Document document(name);
    document.id = documentId;
    document.folderId = kFolderId;
    return measured(
        [&] {
            documents.download(0, document, folder, name + ".down", size, &receiver, 2);
            return receiver.ok;
        },
        peakKiB, ok);
}

// Uploads then downloads `rounds` times each, library and curl in turns, against `address`.
// curl is not asked to verify, as the library does not verify a host the caller set.
Side measure(NIMB::DocumentServiceNetwork& documents, const std::string& address, const std::string& folder,
             const std::string& name, std::uint64_t size, int rounds, std::uint64_t& upPeakKiB,
             std::uint64_t& downPeakKiB) {
    Side side;
    ConnectionFactory::getInstance().setHost(address);
    const std::string base = "https://" + address + "/v1/documents/" + std::to_string(kFolderId) + "/";
    const std::string common = "--insecure --no-sessionid --http1.1 ";
    std::uint64_t documentId = 0;
    // "Expect:" keeps curl from waiting for a "100 Continue" first, as the library does not;
    // --request-target keeps the request line at the folder's address, to which curl would
    // otherwise append the file's name.
    const std::string upload = common + "-X POST -H 'Content-Type: application/octet-stream' -H 'X-File-Name: curl.bin' "
                                        "-H 'Expect:' -T '" + folder + name + "' --request-target '/v1/documents/" +
                               std::to_string(kFolderId) + "/' -o '" + folder + "curl.reply' '" + base + "'";
    side.up = paired(
        rounds, [&] { return libraryUpload(documents, folder, name, size, upPeakKiB, documentId, side.ok); },
        [&] {
            const double time = curlSeconds(upload);
            side.ok = side.ok && time >= 0;
            return time;
        });
    // Both download what the library uploaded.
    const std::string download = common + "-o '" + folder + name + ".curl' '" + base + std::to_string(documentId) + "/1'";
    side.down = paired(
        rounds, [&] { return libraryDownload(documents, folder, name, documentId, size, downPeakKiB, side.ok); },
        [&] {
            const double time = curlSeconds(download);
            side.ok = side.ok && time >= 0;
            return time;
        });
    return side;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::max<std::uint64_t>(1, std::stoull(argv[1])) : 256;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    struct stat shm {};
    const bool tmpfs = ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode);
    if (tmpfs) ::setenv("TMPDIR", "/dev/shm", 1);  // the service's store, too, is made after this
    const vt::bench::Service service = vt::bench::startService(
        [](vt::testing::LocalService& local) { vt::testing::ContentStore::attach(local)->setBulkMode(true); });
    if (service.caFile.empty()) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }
    const std::uint64_t size = mib * kMiB;
    vt::bench::BareTlsServer bare(vt::testing::uniqueLoopbackAddress(1), size);
    vt::testing::PrivateDirectory directory("vt-bench-transfers");
    const std::string folder = directory.path() + "/";
    NIMB::DocumentServiceNetwork documents;

    // One small round first, so that the one-time costs (TLS set-up, first allocations) do not
    // count as the memory of a transfer.
    writeRandomFile(folder + "warm-up", kMiB);
    std::uint64_t ignoredPeak = 0;
    std::uint64_t warmId = 0;
    bool warmOk = true;
    ConnectionFactory::getInstance().setHost(service.address);
    libraryUpload(documents, folder, "warm-up", kMiB, ignoredPeak, warmId, warmOk);
    libraryDownload(documents, folder, "warm-up", warmId, kMiB, ignoredPeak, warmOk);
    std::remove((folder + "warm-up").c_str());
    std::remove((folder + "warm-up.down").c_str());
    const std::uint64_t residentBefore = statusKiB("VmRSS");
    std::printf("library process before the transfers: resident %llu KiB\n",
                static_cast<unsigned long long>(residentBefore));

    const std::string name = "file-" + std::to_string(mib);
    writeRandomFile(folder + name, size);
    std::uint64_t upPeakKiB = 0;
    std::uint64_t downPeakKiB = 0;
    const Side local = measure(documents, service.address, folder, name, size, rounds, upPeakKiB, downPeakKiB);
    std::uint64_t barePeak = 0;
    const Side ceiling = measure(documents, bare.address(), folder, name, size, rounds, barePeak, barePeak);
    std::remove((folder + name + ".down").c_str());
    std::remove((folder + name + ".curl").c_str());

    std::printf("transfers of %llu MiB, files on %s, load average %s; MiB/s, median (best) of paired rounds\n",
                static_cast<unsigned long long>(mib), tmpfs ? "tmpfs" : "disk", vt::bench::loadAverage().c_str());
    const double work = static_cast<double>(mib);
    vt::bench::reportRates("upload to the local service (bulk mode)", "transfers.up", "MiB/s", work, local.up);
    vt::bench::reportRates("download from the local service (bulk mode)", "transfers.down", "MiB/s", work, local.down);
    vt::bench::reportRates("upload to a bare TLS sink", "transfers.bare_up", "MiB/s", work, ceiling.up);
    vt::bench::reportRates("download from a bare TLS source", "transfers.bare_down", "MiB/s", work, ceiling.down);
    // The library against the service as a share of the library against the bare server.
    const auto share = [&](const Paired& against, const Paired& bareSide) {
        return vt::bench::median(bareSide.library) / vt::bench::median(against.library);
    };
    std::printf("library against the service / against the bare server: upload %.2f, download %.2f\n",
                share(local.up, ceiling.up), share(local.down, ceiling.down));
    std::printf("library process: resident %llu KiB now\n", static_cast<unsigned long long>(statusKiB("VmRSS")));
    std::printf("bench-result transfers.size_mib %llu\n", static_cast<unsigned long long>(mib));
    std::printf("bench-result transfers.rounds %d\n", rounds);
    std::printf("bench-result transfers.share_of_ceiling_up %.2f\n", share(local.up, ceiling.up));
    std::printf("bench-result transfers.share_of_ceiling_down %.2f\n", share(local.down, ceiling.down));
    std::printf("bench-result transfers.resident_before_kib %llu\n", static_cast<unsigned long long>(residentBefore));
    std::printf("bench-result transfers.peak_up_kib %llu\n", static_cast<unsigned long long>(upPeakKiB));
    std::printf("bench-result transfers.peak_down_kib %llu\n", static_cast<unsigned long long>(downPeakKiB));
    const bool ok = warmOk && local.ok && ceiling.ok;
    std::printf("bench-result transfers.ok %d\n", ok ? 1 : 0);

    vt::bench::stopService(service);
    return ok ? 0 : 1;
}
