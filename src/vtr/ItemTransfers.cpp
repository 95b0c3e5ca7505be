// Content transfers: vtr::Container::Impl's uploads and vtr::Object::Impl's downloads, stream
// uploads and stream listing, each written once asynchronously. The waiting forms queue
// progress for the caller's progress function, which runs on the caller's thread.

#include <ostream>
#include <utility>

#include "internal/model/Container.h"
#include "internal/model/Object.h"
#include "vtr/ContainerImpl.h"
#include "vtr/ObjectImpl.h"
#include "vtr/delegate/UploadSyncDelegate.h"
#include "vtr/detail/ItemAdapter.h"
#include "vtr/detail/RunSync.h"
#include "vtr/detail/TextRefusal.h"
#include "vtr/detail/TransferAdapters.h"

namespace vtr {

namespace {

using detail::DownloadAdapter;
using detail::UploadAdapter;

using StreamsAdapter =
    detail::ItemAdapter<delegate::GetStreamsDelegate, detail::ItemSuccess::StreamsLoaded>;

// The waiting delegate of downloads to a file, as the upload's (see UploadSyncDelegate).
using DownloadSyncDelegate =
    detail::WaitingDelegate<delegate::DownloadDelegate, delegate::ChunkTransferred>;

// The internal layer reads the buffer on the transfer's thread and never writes it.
unsigned char* internalBytes(const char* data) {
    return reinterpret_cast<unsigned char*>(const_cast<char*>(data));
}

template <typename D, typename Start>
util::Optional<typename D::Success> runTransfer(typename D::ErrorInfo* error,
                                                delegate::ProgressEventFn&& progress,
                                                Start&& start) {
    return detail::runSync<D, delegate::ChunkTransferred>(error, std::move(progress),
                                                         std::forward<Start>(start));
}

// An upload's name is refused before anything starts when its header or the service's
// listings could not carry it; the failure names the object and the container.
bool refusedUploadName(const std::shared_ptr<delegate::UploadDelegate>& delegate,
                       const util::Context& context, const std::string& name,
                       std::uint64_t containerId) {
    return detail::refused(delegate, context, detail::uncarriedHeaderText({"name", name}), name,
                           std::uint64_t{0}, containerId);
}

}  // namespace

// --- vtr::Container::Impl: uploads ----------------------------------------------------------

// The file read is the folder path immediately followed by the name. A path alone is split
// at its last '/' (a bare name is read below "./"), so the two always rebuild the path.
Object Container::Impl::uploadFileAsync(const std::string* name, const std::string& path,
                                        UploadDelegatePtr delegate, const char* fnName) {
    std::string objectName;
    std::string folder;
    if (name != nullptr) {
        objectName = *name;
        folder = path;
    } else if (const auto slash = path.rfind('/'); slash == std::string::npos) {
        objectName = path;
        folder = "./";
    } else {
        objectName = path.substr(slash + 1);
        folder = path.substr(0, slash + 1);
    }
    util::Context context(
        [self = self(), objectName, folder](std::ostream& out) {
            out << "Failed to upload name=\"" << objectName << "\", path=\"" << folder
                << "\" for container '" << self->nameId() << '\'';
        },
        fnName);
    // A name taken from the path is checked as well: it is sent all the same.
    if (refusedUploadName(delegate, context, objectName, getVtnContainerPeerPtr()->id())) {
        return Object(DefaultCtor{});
    }
    auto adapter = std::make_shared<UploadAdapter>(std::move(delegate), std::move(context));
    return Object(getVtnContainerPeerPtr()->upload(std::move(objectName), std::move(folder),
                                                   std::move(adapter)));
}

// The buffer is handed on as it is, not copied.
Object Container::Impl::uploadMemAsync(const std::string& name, std::uint64_t size,
                                       const char* data, UploadDelegatePtr delegate,
                                       const char* fnName) {
    util::Context context(
        [self = self(), name, size](std::ostream& out) {
            out << "Failed to upload byteData[" << size << "], name=\"" << name
                << "\" for container '" << self->nameId() << '\'';
        },
        fnName);
    if (refusedUploadName(delegate, context, name, getVtnContainerPeerPtr()->id())) {
        return Object(DefaultCtor{});
    }
    auto adapter = std::make_shared<UploadAdapter>(std::move(delegate), std::move(context));
    return Object(
        getVtnContainerPeerPtr()->upload(name, size, internalBytes(data), std::move(adapter)));
}

util::Optional<Object> Container::Impl::uploadFileSync(const std::string* name,
                                                       const std::string& path,
                                                       delegate::ProgressEventFn&& progress,
                                                       UploadError* error, const char* fnName) {
    return runTransfer<delegate::UploadDelegate>(error, std::move(progress), [&](auto waiting) {
        uploadFileAsync(name, path, std::move(waiting), fnName);
    });
}

util::Optional<Object> Container::Impl::uploadMemSync(const std::string& name, std::uint64_t size,
                                                      const char* data,
                                                      delegate::ProgressEventFn&& progress,
                                                      UploadError* error, const char* fnName) {
    return runTransfer<delegate::UploadDelegate>(error, std::move(progress), [&](auto waiting) {
        uploadMemAsync(name, size, data, std::move(waiting), fnName);
    });
}

// --- vtr::Object::Impl: downloads, stream uploads, stream listing ---------------------------
// None of these failure texts names the object, so none keeps it alive.

void Object::Impl::downloadAsync(const std::string& path, DownloadDelegatePtr delegate,
                                 const char* fnName) {
    util::Context context(
        [path](std::ostream& out) { out << "Failed to download with name=\"" << path << '"'; },
        fnName);
    auto adapter = std::make_shared<DownloadAdapter<delegate::DownloadDelegate>>(
        std::move(delegate), std::move(context), path);
    getVtnObjectPeerPtr()->download(path, std::move(adapter));
}

util::Optional<delegate::DownloadSuccess> Object::Impl::downloadSync(
    const std::string& path, delegate::ProgressEventFn&& progress, DownloadError* error,
    const char* fnName) {
    return runTransfer<delegate::DownloadDelegate>(error, std::move(progress), [&](auto waiting) {
        downloadAsync(path, std::move(waiting), fnName);
    });
}

// An object longer than the limit is refused during the internal call, on this thread.
void Object::Impl::downloadBinaryAsync(std::size_t maxSize, DownloadBinaryDelegatePtr delegate,
                                       const char* fnName) {
    util::Context context([](std::ostream& out) { out << "Failed to download\"\""; }, fnName);
    auto adapter = std::make_shared<DownloadAdapter<delegate::DownloadBinaryDelegate>>(
        std::move(delegate), std::move(context));
    getVtnObjectPeerPtr()->download(static_cast<std::uint64_t>(maxSize), std::move(adapter));
}

util::Optional<delegate::DownloadBinarySuccess> Object::Impl::downloadBinarySync(
    std::size_t maxSize, delegate::ProgressEventFn&& progress, DownloadBinaryError* error,
    const char* fnName) {
    return runTransfer<delegate::DownloadBinaryDelegate>(
        error, std::move(progress),
        [&](auto waiting) { downloadBinaryAsync(maxSize, std::move(waiting), fnName); });
}

void Object::Impl::downloadStreamAsync(const std::string& path, Stream stream,
                                       DownloadDelegatePtr delegate, const char* fnName) {
    util::Context context(
        [path](std::ostream& out) {
            out << "Failed to download stream\"" << "from path = " << path << '"';
        },
        fnName);
    auto adapter = std::make_shared<DownloadAdapter<delegate::DownloadDelegate>>(
        std::move(delegate), std::move(context), path);
    getVtnObjectPeerPtr()->downloadStream(path, stream, std::move(adapter));
}

util::Optional<delegate::DownloadSuccess> Object::Impl::downloadStreamSync(
    const std::string& path, Stream stream, delegate::ProgressEventFn&& progress,
    DownloadError* error, const char* fnName) {
    return runTransfer<delegate::DownloadDelegate>(error, std::move(progress), [&](auto waiting) {
        downloadStreamAsync(path, stream, std::move(waiting), fnName);
    });
}

// Stream 0 makes the internal object throw std::invalid_argument, which leaves every form
// before anything is started.
void Object::Impl::uploadStreamAsync(const std::string& path, StreamId streamId,
                                     UploadDelegatePtr delegate, const char* fnName) {
    util::Context context(
        [path](std::ostream& out) {
            out << "Failed to upload stream " << "with filePath= \"" << path << '"';
        },
        fnName);
    auto adapter = std::make_shared<UploadAdapter>(std::move(delegate), std::move(context));
    detail::startOrAbandon(
        *adapter, [&] { getVtnObjectPeerPtr()->uploadStream(path, streamId, adapter); });
}

util::Optional<Object> Object::Impl::uploadStreamSync(const std::string& path, StreamId streamId,
                                                      delegate::ProgressEventFn&& progress,
                                                      UploadError* error, const char* fnName) {
    return runTransfer<delegate::UploadDelegate>(error, std::move(progress), [&](auto waiting) {
        uploadStreamAsync(path, streamId, std::move(waiting), fnName);
    });
}

void Object::Impl::getStreamsAsync(GetStreamsDelegatePtr delegate, const char* fnName) {
    util::Context context([](std::ostream& out) { out << "Failed to GetStreams \"\""; }, fnName);
    auto adapter = std::make_shared<StreamsAdapter>(std::move(delegate), std::move(context));
    getVtnObjectPeerPtr()->getStreams(std::move(adapter));
}

util::Optional<std::vector<Stream>> Object::Impl::getStreamsSync(GetStreamsError* error,
                                                                 const char* fnName) {
    return detail::runSync<delegate::GetStreamsDelegate>(
        error, [&](auto waiting) { getStreamsAsync(std::move(waiting), fnName); });
}

}  // namespace vtr
