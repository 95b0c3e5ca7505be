// Uploads and downloads through the public handles' waiting forms with a progress function
// (the root container's upload from a file, the object's download to a file and into memory)
// against the same transfers through the web-service layer alone, in paired, interleaved
// rounds in the same run against the same local service: its storage model (for the log-in)
// and its content store in bulk mode, in a child process, so that the memory figures are the
// library's alone. What the public layer adds is an adapter, a waiting delegate and the
// progress handed to the caller's thread, nothing per byte: the ratio stays near 1. A download
// into memory peaks at one buffer of the content (the transport's cap on content read into
// memory, 64 MiB, bounds its size).
//
//     bench_public_transfers [MiB] [rounds]        (default 256 MiB, 3 paired rounds)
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
#include "internal/session/Vantrel.h"
#include "internal/session/VantrelInternal.h"
#include "model/StorageModel.h"
#include "services/DocumentServiceNetwork.h"
#include "services/TransferEventProtocol.h"
#include "vtr/Account.h"
#include "vtr/Container.h"
#include "vtr/Object.h"
#include "vtr/Vantrel.h"

namespace {

using vt::bench::Paired;
using vt::bench::paired;
using vt::bench::seconds;
using vt::bench::LayerReceiver;
using vt::bench::measured;
using vt::bench::randomBytes;
using vt::bench::Service;
using vt::bench::startService;
using vt::bench::writeFile;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr const char* kTenant = "acme";
constexpr const char* kUser = "ann";
constexpr const char* kPassword = "secret";

struct Figures {
    Paired times;
    std::uint64_t hubPeakKiB = 0;
    std::uint64_t layerPeakKiB = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::max<std::uint64_t>(1, std::stoull(argv[1])) : 256;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // A download into memory is bounded by the transport's cap on content read into memory.
    const std::uint64_t memoryMib = std::min<std::uint64_t>(mib, 64);
    struct stat shm {};
    const bool tmpfs = ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode);
    if (tmpfs) ::setenv("TMPDIR", "/dev/shm", 1);  // the service's store, too, is made after this
    const Service service = startService(kTenant, kUser, kPassword);
    if (service.caFile.empty()) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }
    ConnectionFactory::getInstance().setHost(service.address);
    bool ok = true;
    {
        vtr::Vantrel session = vtr::Vantrel::logIn(kUser, kPassword, kTenant);
        vtr::Container root = session.account().rootContainer();
        const std::uint64_t home = root.id();
        const std::uint64_t user =
            dynamic_cast<VTN::VantrelInternal&>(session.getVtnPeer()).userId();
        NIMB::DocumentServiceNetwork documents;

        vt::testing::PrivateDirectory directory("vt-bench-public-transfers");
        const std::string folder = directory.path() + "/";
        const std::string downloads = folder + "down/";
        std::filesystem::create_directory(downloads);
        const std::uint64_t size = mib * kMiB;
        const std::uint64_t memorySize = memoryMib * kMiB;
        const std::string name = "file-" + std::to_string(mib);
        const std::string memoryName = "memory-" + std::to_string(memoryMib);

        // Through the public waiting forms, each with a progress function that counts.
        std::uint64_t progressCalls = 0;
        const auto counting = [&] {
            return vtr::delegate::ProgressEventFn(
                [&](const vtr::delegate::ChunkTransferred&) { ++progressCalls; });
        };
        vtr::Object uploaded{vtr::DefaultCtor{}};
        vtr::Object inMemory{vtr::DefaultCtor{}};
        const auto publicUpload = [&](const std::string& file) {
            vtr::Container::UploadError error;
            auto object = root.upload(file, folder, counting(), error);
            if (!object) {
                std::fprintf(stderr, "upload failed: %s\n", error.context.c_str());
                return false;
            }
            (file == memoryName ? inMemory : uploaded) = object.value();
            return true;
        };
        const auto publicDownload = [&] {
            vtr::Object::DownloadError error;
            return static_cast<bool>(uploaded.download(downloads, counting(), error));
        };
        const auto publicDownloadMemory = [&] {
            vtr::Object::DownloadBinaryError error;
            auto done = inMemory.download(std::size_t{memorySize}, counting(), error);
            return done && done.value().data != nullptr;
        };
        // Through the web-service layer alone, as the hub's operations call it.
        const auto layerUpload = [&](const std::string& file, std::uint64_t length) {
            LayerReceiver receiver;
            NIMB::Document document(file);
            document.folderId = home;
            document.length = length;
            documents.upload(user, document, folder, file, length, &receiver, 1);
            return receiver.ok;
        };
        const auto layerDownload = [&] {
            LayerReceiver receiver;
            NIMB::Document document(name);
            document.id = uploaded.id();
            document.folderId = home;
            documents.download(user, document, downloads, name + ".layer", size, &receiver, 3);
            return receiver.ok;
        };
        const auto layerDownloadMemory = [&] {
            LayerReceiver receiver;
            NIMB::Document document(memoryName);
            document.id = inMemory.id();
            document.folderId = home;
            documents.download(user, document, memoryName, memorySize, &receiver, 4);
            return receiver.ok;
        };

        // One small round first, so that one-time costs (TLS set-up, first allocations) do
        // not count as the memory of a transfer.
        {
            const std::vector<unsigned char> warm = randomBytes(kMiB);
            writeFile(folder + "warm-up", warm);
            bool warmOk = true;
            warmOk = publicUpload("warm-up") && warmOk;
            warmOk = layerUpload("warm-up", kMiB) && warmOk;
            warmOk = publicDownload() && warmOk;
            std::remove((folder + "warm-up").c_str());
            std::remove((downloads + "warm-up").c_str());
            ok = ok && warmOk;
        }
        {
            std::vector<unsigned char> content = randomBytes(size);
            writeFile(folder + name, content);
            content.resize(memorySize);
            writeFile(folder + memoryName, content);
        }
        ok = publicUpload(memoryName) && ok;

        Figures up;
        up.times = paired(
            rounds, [&] { return measured([&] { return publicUpload(name); }, up.hubPeakKiB, ok); },
            [&] { return measured([&] { return layerUpload(name, size); }, up.layerPeakKiB, ok); });
        Figures down;
        down.times = paired(
            rounds, [&] { return measured(publicDownload, down.hubPeakKiB, ok); },
            [&] { return measured(layerDownload, down.layerPeakKiB, ok); });
        Figures memory;
        memory.times = paired(
            rounds, [&] { return measured(publicDownloadMemory, memory.hubPeakKiB, ok); },
            [&] { return measured(layerDownloadMemory, memory.layerPeakKiB, ok); });

        std::printf("public transfers of %llu MiB (into memory %llu MiB), files on %s, load average %s;\n"
                    "MiB/s, median (best) of paired rounds, waiting forms with a progress function;\n"
                    "reference: the same transfer through the web-service layer alone\n",
                    static_cast<unsigned long long>(mib), static_cast<unsigned long long>(memoryMib),
                    tmpfs ? "tmpfs" : "disk", vt::bench::loadAverage().c_str());
        vt::bench::reportRates("upload from a file, public waiting form", "public_transfers.up_file", "MiB/s",
                               static_cast<double>(mib), up.times);
        vt::bench::reportRates("download to a file, public waiting form", "public_transfers.down_file", "MiB/s",
                               static_cast<double>(mib), down.times);
        vt::bench::reportRates("download into memory, public waiting form", "public_transfers.down_memory",
                               "MiB/s", static_cast<double>(memoryMib), memory.times);
        std::printf("peak resident growth during a transfer, KiB, public / layer: upload %llu / %llu, "
                    "download %llu / %llu, into memory %llu / %llu (one buffer is %llu KiB); %llu progress calls\n",
                    static_cast<unsigned long long>(up.hubPeakKiB), static_cast<unsigned long long>(up.layerPeakKiB),
                    static_cast<unsigned long long>(down.hubPeakKiB),
                    static_cast<unsigned long long>(down.layerPeakKiB),
                    static_cast<unsigned long long>(memory.hubPeakKiB),
                    static_cast<unsigned long long>(memory.layerPeakKiB),
                    static_cast<unsigned long long>(memorySize / 1024),
                    static_cast<unsigned long long>(progressCalls));
        std::printf("bench-result public_transfers.size_mib %llu\n", static_cast<unsigned long long>(mib));
        std::printf("bench-result public_transfers.memory_mib %llu\n", static_cast<unsigned long long>(memoryMib));
        std::printf("bench-result public_transfers.peak_down_memory_mib %.1f\n",
                    static_cast<double>(memory.hubPeakKiB) / 1024);
        std::printf("bench-result public_transfers.layer_peak_down_memory_mib %.1f\n",
                    static_cast<double>(memory.layerPeakKiB) / 1024);
        session.terminate();
    }
    std::printf("bench-result public_transfers.ok %d\n", ok ? 1 : 0);
    vt::bench::stopService(service);
    return ok ? 0 : 1;
}
