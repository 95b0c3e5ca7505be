// The content transfers of DocumentServiceNetwork: each method fills one job and hands a copy
// to the transfer engine, which does all the checking and reporting.

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "Network/HtmlUtils.h"
#include "Network/Transfer.h"
#include "Network/TransferManager.h"
#include "services/DocumentServiceNetwork.h"

namespace NIMB {

namespace {

// Only downloadJob writes this value; an upload job keeps the direction that a new Transfer starts
// with.
constexpr std::uint32_t kDownload = 2;

// What every job starts from: the document, the header name (the name given, else the
// document's own), the user and the request.
Transfer job(std::uint64_t userId, Document document, const std::string& name, std::uint64_t requestId) {
    Transfer transfer;
    // The name has to be copied before the next line moves the document away, because an empty
    // name falls back to document.name. With name "" and a document called "a.txt" the job's
    // fileName is "a.txt"; with name "b.txt" it is "b.txt".
    transfer.fileName = name.empty() ? document.name : name;
    transfer.document = std::move(document);
    transfer.userId = userId;
    transfer.requestId = requestId;
    return transfer;
}

// Adds the direction and the download receiver to the common job. The receiver is stored as a
// plain pointer, unchecked and not owned, so it may be null here.
Transfer downloadJob(std::uint64_t userId, Document document, const std::string& name,
                     TransferDownloadEventProtocol* receiver, std::uint64_t requestId) {
    Transfer transfer = job(userId, std::move(document), name, requestId);
    transfer.direction = kDownload;
    transfer.downloadEvents = receiver;
    return transfer;
}

Transfer uploadJob(std::uint64_t userId, Document document, const std::string& name,
                   TransferUploadEventProtocol* receiver, std::uint64_t requestId) {
    Transfer transfer = job(userId, std::move(document), name, requestId);
    transfer.uploadEvents = receiver;
    return transfer;
}

// Ends in "/", so callers append an id or an encoded name directly: folderId 12 gives
// "/v1/documents/12/".
std::string folderAddress(const Document& document) {
    return "/v1/documents/" + std::to_string(document.folderId) + "/";
}

// The service calls the main content stream 1.
std::string streamSegment(const Document& document) {
    // Only the address replaces 0: a streamId of 0 gives "1" and 3 gives "3", while the downloads
    // that fill streamNumber still put the unchanged streamId there.
    return std::to_string(document.streamId != 0 ? document.streamId : 1);
}

// An upload without a receiver goes out with an empty client id rather than dereferencing null.
std::string clientIdOf(TransferUploadEventProtocol* receiver) {
    return receiver != nullptr ? receiver->getXClientId() : std::string();
}

}  // namespace

// Downloads to a file and addresses the content by document id. Folder 12, document 34 and
// streamId 0 give "/v1/documents/12/34/1".
bool DocumentServiceNetwork::download(std::uint64_t userId, Document document, const std::string& directory,
                                      const std::string& name, const std::uint64_t& length,
                                      TransferDownloadEventProtocol* receiver, std::uint64_t requestId) {
    Transfer transfer = downloadJob(userId, std::move(document), name, receiver, requestId);
    transfer.size = static_cast<std::int64_t>(length);
    // The two strings are joined as they are, so the directory must bring its own trailing
    // separator: "/tmp/" and "a.txt" give "/tmp/a.txt".
    transfer.path = directory + name;
    // The address is built from transfer.document because the document parameter has already been
    // moved from.
    transfer.uri = folderAddress(transfer.document) + std::to_string(transfer.document.id) + "/" +
                   streamSegment(transfer.document);
    transfer.streamNumber = transfer.document.streamId;
    TransferManager::getInstance().downloadDocument(transfer);
    // The value is constant and tells nothing about how the transfer went; that reaches the caller
    // through the receiver.
    return true;
}

// Differs from the download by id in two ways: the encoded name takes the id's place in the
// address, and the expected size comes from the document's own length, since no length is passed.
bool DocumentServiceNetwork::downloadByName(std::uint64_t userId, Document document, const std::string& directory,
                                            const std::string& name, TransferDownloadEventProtocol* receiver,
                                            std::uint64_t requestId) {
    Transfer transfer = downloadJob(userId, std::move(document), name, receiver, requestId);
    transfer.size = static_cast<std::int64_t>(transfer.document.length);
    transfer.path = directory + name;
    // The name is one path segment of the address, whatever characters it holds.
    transfer.uri = folderAddress(transfer.document) + Html::Utils::encodeURIComponent(name) + "/" +
                   streamSegment(transfer.document);
    transfer.streamNumber = transfer.document.streamId;
    TransferManager::getInstance().downloadDocument(transfer);
    return true;
}

bool DocumentServiceNetwork::upload(std::uint64_t userId, Document document, const std::string& directory,
                                    const std::string& name, std::uint64_t length,
                                    TransferUploadEventProtocol* receiver, std::uint64_t requestId) {
    Transfer transfer = uploadJob(userId, std::move(document), name, receiver, requestId);
    transfer.size = static_cast<std::int64_t>(length);
    transfer.path = directory + name;
    const Document& target = transfer.document;
    // A non-zero streamId addresses that stream of an existing document, while 0 addresses only
    // the folder. With folder 12, document 34 and stream 3 the result is "/v1/documents/12/34/3";
    // with stream 0 it is "/v1/documents/12/".
    transfer.uri = target.streamId != 0 ? folderAddress(target) + std::to_string(target.id) + "/" +
                                              std::to_string(target.streamId)
                                        : folderAddress(target);
    TransferManager::getInstance().uploadDocument(transfer, clientIdOf(receiver));
    return true;
}

// Takes both name and size from the document, so its length must match the bytes in the buffer.
// The job copies the pointer and not the bytes: the caller keeps ownership and must keep the
// buffer alive while the job uses it.
bool DocumentServiceNetwork::upload(std::uint64_t userId, unsigned char* buffer, Document document,
                                    TransferUploadEventProtocol* receiver, std::uint64_t requestId) {
    Transfer transfer = uploadJob(userId, std::move(document), std::string(), receiver, requestId);
    transfer.size = static_cast<std::int64_t>(transfer.document.length);
    transfer.buffer = buffer;
    transfer.uri = folderAddress(transfer.document);
    TransferManager::getInstance().uploadDocumentData(transfer, clientIdOf(receiver));
    return true;
}

// Fills the caller's buffer instead of a file. No path, uri or streamNumber is set, so the job
// describes its source only through the document it carries.
bool DocumentServiceNetwork::download(std::uint64_t userId, Document document, unsigned char* buffer,
                                      const std::string& name, const std::uint64_t& length,
                                      TransferDownloadEventProtocol* receiver, std::uint64_t requestId) {
    Transfer transfer = downloadJob(userId, std::move(document), name, receiver, requestId);
    transfer.size = static_cast<std::int64_t>(length);
    transfer.buffer = buffer;
    TransferManager::getInstance().downloadDocumentData(transfer);
    return true;
}

// Sets neither a path nor a buffer, only the size and an upper limit, and goes through the same
// manager call as the download into a buffer.
bool DocumentServiceNetwork::download(std::uint64_t userId, Document document, const std::string& name,
                                      const std::uint64_t& length, TransferDownloadEventProtocol* receiver,
                                      std::uint64_t requestId, std::uint64_t sizeLimit) {
    Transfer transfer = downloadJob(userId, std::move(document), name, receiver, requestId);
    transfer.size = static_cast<std::int64_t>(length);
    // Capping comes before the cast because a larger unsigned value would turn negative as a
    // signed one. A sizeLimit of 18446744073709551615 becomes 9223372036854775807, and 1000 stays
    // 1000.
    transfer.limit = static_cast<std::int64_t>(
        std::min<std::uint64_t>(sizeLimit, std::numeric_limits<std::int64_t>::max()));
    TransferManager::getInstance().downloadDocumentData(transfer);
    return true;
}

// The position of the buffer argument tells this overload from the other one: here it follows the
// document, and name and length are given explicitly instead of being read from the document. The
// address is the folder's, whatever streamId the document holds.
bool DocumentServiceNetwork::upload(std::uint64_t userId, Document document, unsigned char* buffer,
                                    const std::string& name, const std::uint64_t& length,
                                    TransferUploadEventProtocol* receiver, std::uint64_t requestId) {
    Transfer transfer = uploadJob(userId, std::move(document), name, receiver, requestId);
    transfer.size = static_cast<std::int64_t>(length);
    transfer.buffer = buffer;
    transfer.uri = folderAddress(transfer.document);
    TransferManager::getInstance().uploadDocumentData(transfer, clientIdOf(receiver));
    return true;
}

}  // namespace NIMB
