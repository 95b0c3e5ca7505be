#pragma once

// What the transfer benchmarks share: a local service in bulk mode in a child process, the
// web-service layer's receiver, test content, and the peak resident size around a transfer.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "LocalService.h"
#include "Timing.h"
#include "content/ContentStore.h"
#include "model/StorageModel.h"
#include "records/Document.h"
#include "services/TransferEventProtocol.h"

namespace vt::bench {

// The web-service layer's receiver: the outcome and the stored document's id.
class LayerReceiver : public NIMB::TransferEventProtocol {
public:
    void onUploadCompleted(NIMB::Document& document, std::uint64_t, std::uint64_t) override {
        ok = true;
        documentId = document.id;
    }
    void onUploadFailed(NIMB::Document&, std::uint64_t, std::uint32_t, std::string, std::string) override {}
    void onDownloadCompleted(NIMB::Document&, std::uint64_t, std::string, std::uint64_t) override { ok = true; }
    void onDownloadCompleted(NIMB::Document&, std::uint64_t, unsigned char* data, std::uint64_t) override {
        delete[] data;
        ok = true;
    }
    void onDownloadFailed(NIMB::Document&, std::uint64_t, std::uint32_t, std::string, std::string) override {}

    bool ok = false;
    std::uint64_t documentId = 0;
};

inline std::uint64_t statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1));
    }
    return 0;
}

inline void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

inline std::vector<unsigned char> randomBytes(std::uint64_t size) {
    std::vector<unsigned char> bytes(size);
    std::mt19937_64 generator(42);
    for (std::uint64_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t word = generator();
        std::copy_n(reinterpret_cast<const unsigned char*>(&word), 8, bytes.data() + i);
    }
    return bytes;
}

inline void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Service {
    pid_t pid = -1;
    std::string address;
    std::string caFile;  // empty when the service did not start
    int stop = -1;       // closing it ends the service
};

// A local service in a child process, so that the memory figures are the client's alone, set
// up by `setUp` (in the child) and running until stopService.
inline Service startService(const std::function<void(vt::testing::LocalService&)>& setUp) {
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
            setUp(local);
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

// The service with the storage model, one user and a content store in bulk mode.
inline Service startService(const char* tenant, const char* user, const char* password) {
    return startService([&](vt::testing::LocalService& local) {
        auto model = vt::testing::StorageModel::attach(local);
        model->addTenant(tenant);
        model->addUser(tenant, user, password);
        vt::testing::ContentStore::attach(local, model)->setBulkMode(true);
    });
}

inline void stopService(const Service& service) {
    ::close(service.stop);
    ::waitpid(service.pid, nullptr, 0);
}

// One transfer's wall time, with the growth of the peak resident size during it.
inline double measured(const std::function<bool()>& transfer, std::uint64_t& peakKiB, bool& ok) {
    resetPeak();
    const std::uint64_t before = statusKiB("VmRSS");
    bool done = false;
    const double time = seconds([&] { done = transfer(); });
    // Other threads may free memory between the reset and the first reading.
    const std::uint64_t peak = statusKiB("VmHWM");
    peakKiB = std::max(peakKiB, peak > before ? peak - before : 0);
    ok = ok && done;
    return time;
}

}  // namespace vt::bench
