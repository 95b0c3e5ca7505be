#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "records/Document.h"

namespace NIMB {
class FileOperation;
}  // namespace NIMB

namespace VTN {

class Change;
class Item;
class Object;
class TransferDownloadEventProtocol;
class TransferUploadEventProtocol;
class VantrelInternal;

// The hub's uploads and downloads, and the notices of the transfers they start.
//
//     auto object = HubTransfers(hub).upload(item, "/home/ann/", "plan.txt", 0, delegate);
//
// An upload of a new document first caches the document under a temporary id (the caller
// holds it before a byte has moved); an upload into a stream of a document names the cached
// document. Each transfer records its change (a snapshot of the document and the caller's
// delegate) under its operation id before it is sent or held, and ends in exactly one answer
// to the delegate: uploaded or failed, downloaded or failed. Progress is reported only for
// documents the cache holds. Like any change's answer, a transfer's is in the cache before a
// later request about its document or folder may go, and that request is let go just before
// the caller's report, which may wait for it.
//
// Holds nothing but the hub: made for one call, on the caller's thread for the transfers and
// on the transfer's thread for the notices. The hub outlives every call. The cache, the change
// manager and the held-operation queue lock themselves; no lock is held while a delegate is
// called.
class HubTransfers {
public:
    explicit HubTransfers(VantrelInternal& hub) : hub_(hub) {}

    // Uploads: each returns the cached new document, or empty for a stream upload (and for
    // a stream of a document the cache does not hold, which is answered as failed at once).
    // What each reads is given with the call, never taken from the item.
    //
    // `localPath` names the file: the directory up to its last "/", then the name.
    std::shared_ptr<Object> uploadItem(Item& item, const std::string& localPath,
                                       std::uint64_t streamId,
                                       std::shared_ptr<TransferUploadEventProtocol> delegate);
    // The file `directory` immediately followed by `name` (an empty directory is the working
    // folder).
    std::shared_ptr<Object> upload(Item& item, const std::string& directory,
                                   const std::string& name, std::uint64_t streamId,
                                   std::shared_ptr<TransferUploadEventProtocol> delegate);
    // `data` is not copied: it must stay valid until the upload has answered, which it does
    // only once the transfer is done with it (also when the session ends meanwhile).
    std::shared_ptr<Object> upload(Item& item, unsigned char* data, std::uint64_t length,
                                   std::shared_ptr<TransferUploadEventProtocol> delegate);

    // Downloads. Into the file `*folder` immediately followed by the object's name (an empty
    // folder is the working folder); without a folder into memory, at most `length` bytes (0:
    // no bound of the caller's). Always returns a new, empty object: the download's result
    // goes to the delegate.
    std::shared_ptr<Object> downloadObject(Object& object,
                                           const std::optional<std::string>& folder,
                                           std::shared_ptr<TransferDownloadEventProtocol> delegate,
                                           std::uint64_t streamId, std::uint64_t length);
    void download(std::uint64_t objectId, std::uint64_t parentId, std::uint64_t length,
                  const std::string& name, const std::string& localPath,
                  const std::string& mimeType,
                  std::shared_ptr<TransferDownloadEventProtocol> delegate,
                  std::uint64_t streamId);
    // Into memory: content longer than `sizeLimit` bytes fails as it arrives (0: no bound of
    // the caller's, only the transport's).
    void download(std::uint64_t objectId, std::uint64_t parentId, std::uint64_t length,
                  const std::string& name,
                  std::shared_ptr<TransferDownloadEventProtocol> delegate,
                  std::uint64_t sizeLimit = 0);
    void download(const NIMB::Document& record, std::uint64_t userId,
                  std::shared_ptr<TransferDownloadEventProtocol> delegate,
                  std::uint64_t sizeLimit = 0);
    // The document of that name in that container, whether or not the cache knows it.
    void downloadByName(std::uint64_t parentId, const std::string& name,
                        const std::string& localPath,
                        std::shared_ptr<TransferDownloadEventProtocol> delegate,
                        std::uint64_t streamId);

    // Notices of the transfers, on their threads.
    void onChunkSent(const NIMB::Document& record, std::uint64_t sent, std::uint64_t total,
                     std::uint64_t operationId);
    void onUploadCompleted(const NIMB::Document& stored, std::uint64_t operationId);
    void onUploadFailed(const NIMB::Document& record, std::uint64_t operationId,
                        std::uint32_t code, const std::string& reason,
                        const std::string& message);
    void onChunkReceived(const NIMB::Document& record, std::uint64_t received,
                         std::uint64_t total, std::uint64_t operationId);
    void onDownloadCompleted(const NIMB::Document& record, const std::string& localPath,
                             std::uint64_t operationId);
    // `data` passes to the delegate, or is freed here when nobody waits for it.
    void onDownloadCompleted(const NIMB::Document& record, unsigned char* data,
                             std::uint64_t operationId);
    void onDownloadFailed(const NIMB::Document& record, std::uint64_t operationId,
                          std::uint32_t code, const std::string& reason,
                          const std::string& message);

    // A local path as directory (up to and including its last "/") and name; a path without
    // "/" is all name.
    static std::pair<std::string, std::string> splitPath(const std::string& path);

private:
    // The end of a failed upload whose record is taken: a document it made leaves the cache,
    // what waited for it is purged, then the caller hears `record`'s failure.
    void failUpload(const Change& change, const NIMB::Document& record, std::uint32_t code,
                    const std::string& reason, const std::string& message);
    // The one answer to a download that cannot start: the cache lost the object.
    static void notCached(TransferDownloadEventProtocol& delegate, const NIMB::Document& record);

    VantrelInternal& hub_;
};

}  // namespace VTN
