#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "internal/model/Object.h"
#include "internal/model/TransferDownloadEventProtocol.h"
#include "internal/model/TransferUploadEventProtocol.h"
#include "vtr/Object.h"
#include "vtr/delegate/TransferDelegates.h"
#include "vtr/delegate/TransferError.h"
#include "vtr/detail/AdapterCore.h"
#include "vtr/detail/TransferObjectHandle.h"

namespace vtr::detail {

// The error of a failed transfer with the item it was for, as the internal layer names it.
inline delegate::TransferError transferError(std::string name, std::uint64_t objectId,
                                             std::uint64_t parentId, std::uint32_t code,
                                             std::string reason, std::string message) {
    return delegate::TransferError(delegate::Error(code, std::move(reason), std::move(message)),
                                   std::move(name), objectId, parentId);
}

// The adapter of every upload (a container's new object, an object's stream): progress,
// then the one success or error of the caller's delegate. Progress counts pass unchanged.
// Reports once (see AdapterCore); safe on any thread.
class UploadAdapter final : public VTN::TransferUploadEventProtocol {
public:
    UploadAdapter(std::shared_ptr<delegate::UploadDelegate> delegate, util::Context context)
        : core_(std::move(delegate), std::move(context)) {}

    void onObjectUploaded(std::shared_ptr<VTN::Object> object) override {
        core_.succeed(Object(std::move(object)));
    }
    void onObjectUploadFailed(std::string name, std::uint64_t objectId, std::uint64_t parentId,
                              std::uint32_t code, std::string reason,
                              std::string message) override {
        core_.fail(transferError(std::move(name), objectId, parentId, code, std::move(reason),
                                 std::move(message)));
    }
    void onChunkSent(std::shared_ptr<VTN::Object> object, std::uint64_t sent,
                     std::uint64_t total) override {
        core_.progress(progressObject_.of(std::move(object)), sent, total);
    }

    // See AdapterCore::abandon.
    void abandon() { core_.abandon(); }

private:
    AdapterCore<delegate::UploadDelegate> core_;
    TransferObjectHandle progressObject_;
};

// The adapter of every download: D is DownloadDelegate (to a file; the completion with the
// path is its success) or DownloadBinaryDelegate (into memory; the completion with the buffer
// is, and the buffer passes to the delegate). A buffer that reaches no delegate is freed here.
// Reports once (see AdapterCore); safe on any thread.
template <typename D>
class DownloadAdapter final : public VTN::TransferDownloadEventProtocol {
public:
    static constexpr bool kIntoMemory = std::is_same_v<D, delegate::DownloadBinaryDelegate>;

    // To a file: `path` is the folder as the caller gave it, which the success hands back
    // (the file itself is that folder followed by the object's name).
    DownloadAdapter(std::shared_ptr<D> delegate, util::Context context, std::string path)
        : core_(std::move(delegate), std::move(context)), path_(std::move(path)) {}
    // Into memory.
    DownloadAdapter(std::shared_ptr<D> delegate, util::Context context)
        : core_(std::move(delegate), std::move(context)) {}

    void onChunkReceived(std::shared_ptr<VTN::Object> object, std::uint64_t received,
                         std::uint64_t total) override {
        core_.progress(progressObject_.of(std::move(object)), received, total);
    }
    void onObjectDownloaded([[maybe_unused]] std::shared_ptr<VTN::Object> object,
                            std::string) override {
        if constexpr (!kIntoMemory) core_.succeed(Object(std::move(object)), path_);
    }
    // The transfer itself refuses content past the limit, so what arrives here fits.
    void onObjectDownloaded([[maybe_unused]] std::shared_ptr<VTN::Object> object,
                            unsigned char* data, [[maybe_unused]] std::uint64_t length) override {
        // Owned from here on, whether or not a delegate takes it.
        std::unique_ptr<char[]> content(reinterpret_cast<char*>(data));
        if constexpr (kIntoMemory) {
            core_.succeed(Object(std::move(object)), std::move(content),
                          static_cast<std::size_t>(length));
        }
    }
    void onObjectDownloadFailed(std::string name, std::uint64_t objectId, std::uint64_t parentId,
                                std::uint32_t code, std::string reason,
                                std::string message) override {
        core_.fail(transferError(std::move(name), objectId, parentId, code, std::move(reason),
                                 std::move(message)));
    }

private:
    AdapterCore<D> core_;
    const std::string path_;
    TransferObjectHandle progressObject_;
};

}  // namespace vtr::detail
