// Uploads and downloads through the session hub (a logged-in session, its root container and
// the object it caches) against the same transfers through the web-service layer alone, in
// paired, interleaved rounds (hub, layer, hub, layer, ...), in the same run against the same
// local service: its storage model (for the log-in) and its content store in bulk mode, in a
// child process, so that the memory figures are the library's alone. What the hub adds to a
// transfer is its bookkeeping: the new document cached under a temporary id and re-keyed on
// completion, the recorded change, progress looked up per notice. A memory upload must not
// copy the caller's buffer: its peak resident growth stays near that of a file upload.
//
//     bench_hub_transfers [MiB] [rounds]        (default 64 MiB, 3 paired rounds)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "LocalService.h"
#include "Network/ConnectionFactory.h"
#include "PrivateDirectory.h"
#include "Timing.h"
#include "TransferRig.h"
#include "content/ContentStore.h"
#include "internal/model/AccountEventProtocol.h"
#include "internal/session/AccountInternal.h"
#include "internal/items/ContainerInternal.h"
#include "internal/model/Object.h"
#include "internal/model/TransferDownloadEventProtocol.h"
#include "internal/model/TransferUploadEventProtocol.h"
#include "internal/session/Vantrel.h"
#include "internal/session/VantrelInternal.h"
#include "model/StorageModel.h"
#include "services/DocumentServiceNetwork.h"
#include "services/TransferEventProtocol.h"

namespace {

using vt::bench::Paired;
using vt::bench::paired;
using vt::bench::seconds;
using vt::bench::LayerReceiver;
using vt::bench::measured;
using vt::bench::randomBytes;
using vt::bench::Service;
using vt::bench::startService;
using vt::bench::statusKiB;
using vt::bench::writeFile;

// Turns the size argument into bytes: 64 MiB is 64 * 1,048,576 = 67,108,864 bytes. The type is
// 64-bit, so the products with it are too.
constexpr std::uint64_t kMiB = 1024 * 1024;
// The account the service is started with and the session then logs in as; both calls take these
// same three values, so they stay in step.
constexpr const char* kTenant = "acme";
constexpr const char* kUser = "ann";
constexpr const char* kPassword = "secret";

// The hub's delegates: waits for the one answer of a transfer, counts progress, keeps nothing
// per chunk.
class HubWaiter : public VTN::TransferUploadEventProtocol,
                  public VTN::TransferDownloadEventProtocol,
                  public VTN::AccountEventProtocol {
public:
    // Keeps the uploaded object, because a later download is started from it and the layer's
    // download needs its id.
    void onObjectUploaded(std::shared_ptr<VTN::Object> object) override {
        finish(true, std::move(object));
    }
    // A failure is an answer too: it ends the wait with false and no object, after printing the
    // code and the reason to stderr, apart from the figures on stdout.
    void onObjectUploadFailed(std::string, std::uint64_t, std::uint64_t, std::uint32_t code,
                              std::string reason, std::string) override {
        std::fprintf(stderr, "upload failed: %u %s\n", code, reason.c_str());
        finish(false, nullptr);
    }
    // Chunk notices are dropped, so neither their number nor their order can end a wait, and the
    // waiter adds no work per chunk to the timed transfer.
    void onChunkSent(std::shared_ptr<VTN::Object>, std::uint64_t, std::uint64_t) override {}
    void onChunkReceived(std::shared_ptr<VTN::Object>, std::uint64_t, std::uint64_t) override {}
    void onObjectDownloaded(std::shared_ptr<VTN::Object> object, std::string) override {
        finish(true, std::move(object));
    }
    void onObjectDownloaded(std::shared_ptr<VTN::Object> object, unsigned char* data,
                            std::uint64_t) override {
        // The waiter owns the buffer it is handed here and has no use for the bytes; delete[]
        // accepts null as well.
        delete[] data;
        finish(true, std::move(object));
    }
    void onObjectDownloadFailed(std::string, std::uint64_t, std::uint64_t, std::uint32_t code,
                                std::string reason, std::string) override {
        std::fprintf(stderr, "download failed: %u %s\n", code, reason.c_str());
        finish(false, nullptr);
    }
    // The session itself comes from what logIn returns, so only the success is passed on.
    void onLogin(std::shared_ptr<VTN::Vantrel>) override { finish(true, nullptr); }
    void onError(std::uint32_t code, std::string reason, std::string) override {
        std::fprintf(stderr, "log-in failed: %u %s\n", code, reason.c_str());
        finish(false, nullptr);
    }

    // The outcome; the object of an upload in `object`.
    bool wait(std::shared_ptr<VTN::Object>* object = nullptr) {
        std::unique_lock<std::mutex> lock(mutex_);
        answered_.wait(lock, [&] { return done_; });
        if (object != nullptr) *object = object_;
        return ok_;
    }

private:
    // Sets the outcome and the flag under one lock, so a woken waiter sees them together. done_ is
    // never reset: a waiter serves one answer, which is why every transfer below makes a new one.
    void finish(bool ok, std::shared_ptr<VTN::Object> object) {
        std::lock_guard<std::mutex> lock(mutex_);
        ok_ = ok;
        object_ = std::move(object);
        done_ = true;
        answered_.notify_all();
    }

    std::mutex mutex_;  // guards everything below
    std::condition_variable answered_;
    bool done_ = false;
    bool ok_ = false;
    std::shared_ptr<VTN::Object> object_;
};

// The result of one kind of transfer: the paired times of both sides and, for each side, the peak
// growth that measured fills in by reference.
struct Figures {
    Paired times;
    std::uint64_t hubPeakKiB = 0;
    std::uint64_t layerPeakKiB = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // Both arguments are held at 1 or more: a size of 0 becomes 1 MiB, and a round count of 0 or
    // one that is not a number (atoi gives 0) becomes 1 round.
    const std::uint64_t mib = argc > 1 ? std::max<std::uint64_t>(1, std::stoull(argv[1])) : 64;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    struct stat shm {};
    // S_ISDIR is reached only if stat succeeded, so the mode is read only when it was filled in.
    const bool tmpfs = ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode);
    // The last argument makes this replace a TMPDIR that is already set. It must come before
    // startService, since a child process gets the environment as it is when the child starts.
    if (tmpfs) ::setenv("TMPDIR", "/dev/shm", 1);  // the service's store, too, is made after this
    const Service service = startService(kTenant, kUser, kPassword);
    // An empty caFile is how a failed start shows.
    if (service.caFile.empty()) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }
    // Must come before the log-in, which has to find the local service.
    ConnectionFactory::getInstance().setHost(service.address);
    bool ok = true;
    {
        // The inner block ends the session, the layer object and the private directory before
        // stopService below, so the service is still there while they shut down.
        auto loggedIn = std::make_shared<HubWaiter>();
        auto session = VTN::Vantrel::logIn(kUser, kPassword, kTenant, loggedIn);
        // Log-in answers through the delegate, so the session is not used until the wait has
        // returned true.
        if (!loggedIn->wait()) return 1;
        // The internal type is needed for userId(); a cast of a reference throws std::bad_cast if
        // the session is of another type.
        auto& hub = dynamic_cast<VTN::VantrelInternal&>(*session);
        auto root = std::dynamic_pointer_cast<VTN::ContainerInternal>(session->account()->rootContainer());
        // The layer calls know no session, so they are given the container and user ids by hand;
        // both sides thus work in the same container for the same user.
        const std::uint64_t home = root->id();
        const std::uint64_t user = hub.userId();
        NIMB::DocumentServiceNetwork documents;

        vt::testing::PrivateDirectory directory("vt-bench-hub-transfers");
        const std::string folder = directory.path() + "/";
        // The closing slash matters: file names are appended to both paths as plain text.
        const std::string downloads = folder + "down/";
        std::filesystem::create_directory(downloads);
        const std::uint64_t size = mib * kMiB;
        const std::string name = "file-" + std::to_string(mib);

        // Through the hub: the root container's uploads, the cached object's download.
        std::shared_ptr<VTN::Object> uploaded;
        const auto hubUploadFile = [&](const std::string& file) {
            auto waiter = std::make_shared<HubWaiter>();
            root->upload(file, folder, waiter);
            return waiter->wait(&uploaded);
        };
        // Waits for the answer before returning, so the caller's buffer need only outlive this
        // call. It does not pass `uploaded` to wait, which therefore still names the last file
        // upload.
        const auto hubUploadMemory = [&](unsigned char* data, std::uint64_t length) {
            auto waiter = std::make_shared<HubWaiter>();
            root->upload(name + ".memory", length, data, waiter);
            return waiter->wait();
        };
        const auto hubDownload = [&] {
            auto waiter = std::make_shared<HubWaiter>();
            uploaded->download(downloads, waiter);
            return waiter->wait();
        };
        // Through the web-service layer alone, as the hub's operations call it.
        const auto layerUploadFile = [&](const std::string& file) {
            LayerReceiver receiver;
            NIMB::Document document(file);
            document.folderId = home;
            document.length = size;
            documents.upload(user, document, folder, file, size, &receiver, 1);
            return receiver.ok;
        };
        const auto layerUploadMemory = [&](unsigned char* data, std::uint64_t length) {
            LayerReceiver receiver;
            NIMB::Document document(name + ".layer-memory");
            document.folderId = home;
            document.length = length;
            documents.upload(user, data, document, &receiver, 2);
            return receiver.ok;
        };
        // Fetches the same document as hubDownload, by its id, but under a name ending in .layer,
        // so the two sides write different files in the same folder.
        const auto layerDownload = [&] {
            LayerReceiver receiver;
            NIMB::Document document(name);
            document.id = uploaded->id();
            document.folderId = home;
            documents.download(user, document, downloads, name + ".layer", size, &receiver, 3);
            return receiver.ok;
        };

        // One small round first, so that one-time costs (TLS set-up, first allocations) do
        // not count as the memory of a transfer.
        {
            const std::vector<unsigned char> warm = randomBytes(kMiB);
            writeFile(folder + "warm-up", warm);
            bool warmOk = true;
            // The call stands before the && so that it runs even after an earlier failure; with
            // the operands swapped, a false warmOk would skip it. The download comes last because
            // it needs the object of the hub's upload.
            warmOk = hubUploadFile("warm-up") && warmOk;
            warmOk = layerUploadFile("warm-up") && warmOk;
            warmOk = hubDownload() && warmOk;
            std::remove((folder + "warm-up").c_str());
            std::remove((downloads + "warm-up").c_str());
            ok = ok && warmOk;
        }
        // Read before the buffer exists and again once it is filled, so the two figures show what
        // the buffer adds: for 64 MiB, about 65,536 KiB.
        const std::uint64_t residentBefore = statusKiB("VmRSS");
        // Stays alive through all the rounds, since the memory uploads read from it directly.
        std::vector<unsigned char> content = randomBytes(size);
        writeFile(folder + name, content);
        const std::uint64_t residentWithBuffer = statusKiB("VmRSS");

        // The hub is the first of each pair and the layer the second. A failed transfer is noted
        // in `ok`, which is shared by all the measurements and decides the exit status.
        Figures upFile;
        upFile.times = paired(
            rounds, [&] { return measured([&] { return hubUploadFile(name); }, upFile.hubPeakKiB, ok); },
            [&] { return measured([&] { return layerUploadFile(name); }, upFile.layerPeakKiB, ok); });
        Figures upMemory;
        upMemory.times = paired(
            rounds,
            [&] { return measured([&] { return hubUploadMemory(content.data(), size); }, upMemory.hubPeakKiB, ok); },
            [&] { return measured([&] { return layerUploadMemory(content.data(), size); }, upMemory.layerPeakKiB, ok); });
        // Runs after the file uploads, so `uploaded` is now the full-sized document and no longer
        // the warm-up one.
        Figures downFile;
        downFile.times = paired(
            rounds, [&] { return measured(hubDownload, downFile.hubPeakKiB, ok); },
            [&] { return measured(layerDownload, downFile.layerPeakKiB, ok); });

        std::printf("hub transfers of %llu MiB, files on %s, load average %s; MiB/s, median (best) of paired rounds,\n"
                    "reference: the same transfer through the web-service layer alone\n",
                    static_cast<unsigned long long>(mib), tmpfs ? "tmpfs" : "disk", vt::bench::loadAverage().c_str());
        // The work of one transfer in MiB, so that work over time gives the rate: 64 MiB in half a
        // second is 128 MiB/s.
        const double work = static_cast<double>(mib);
        vt::bench::reportRates("upload from a file through the hub", "hub_transfers.up_file", "MiB/s", work, upFile.times);
        vt::bench::reportRates("upload from memory through the hub", "hub_transfers.up_memory", "MiB/s", work,
                               upMemory.times);
        vt::bench::reportRates("download to a file through the hub", "hub_transfers.down_file", "MiB/s", work,
                               downFile.times);
        std::printf("peak resident growth during a transfer, KiB, hub / layer: upload from a file %llu / %llu, "
                    "from memory %llu / %llu, download %llu / %llu (the %llu MiB buffer itself is resident before)\n",
                    static_cast<unsigned long long>(upFile.hubPeakKiB),
                    static_cast<unsigned long long>(upFile.layerPeakKiB),
                    static_cast<unsigned long long>(upMemory.hubPeakKiB),
                    static_cast<unsigned long long>(upMemory.layerPeakKiB),
                    static_cast<unsigned long long>(downFile.hubPeakKiB),
                    static_cast<unsigned long long>(downFile.layerPeakKiB), static_cast<unsigned long long>(mib));
        std::printf("bench-result hub_transfers.size_mib %llu\n", static_cast<unsigned long long>(mib));
        std::printf("bench-result hub_transfers.rounds %d\n", rounds);
        std::printf("bench-result hub_transfers.resident_before_kib %llu\n",
                    static_cast<unsigned long long>(residentBefore));
        std::printf("bench-result hub_transfers.resident_with_buffer_kib %llu\n",
                    static_cast<unsigned long long>(residentWithBuffer));
        std::printf("bench-result hub_transfers.peak_up_file_kib %llu\n", static_cast<unsigned long long>(upFile.hubPeakKiB));
        std::printf("bench-result hub_transfers.peak_up_memory_kib %llu\n",
                    static_cast<unsigned long long>(upMemory.hubPeakKiB));
        std::printf("bench-result hub_transfers.peak_down_file_kib %llu\n",
                    static_cast<unsigned long long>(downFile.hubPeakKiB));
        // Of the layer's peaks only this one gets a result line, to set beside the hub's memory
        // upload; the other two appear in the text above.
        std::printf("bench-result hub_transfers.layer_peak_up_memory_kib %llu\n",
                    static_cast<unsigned long long>(upMemory.layerPeakKiB));
        session->terminate();
    }
    // Printed after failures too, so a run whose figures include a failed transfer can be told by
    // the 0 here and by exit status 1.
    std::printf("bench-result hub_transfers.ok %d\n", ok ? 1 : 0);
    vt::bench::stopService(service);
    return ok ? 0 : 1;
}
