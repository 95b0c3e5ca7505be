#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "Network/Transfer.h"
#include "Network/TransferStop.h"

class Connection;

namespace NIMB {


// Moves the content of one document between the service and a local file or a memory buffer.
// Each transfer is one HTTPS exchange on a connection of its own, run synchronously on the
// calling thread: progress after every chunk, then exactly one completion or failure notice to
// the job's receiver. Nothing is retried.
//
// Downloads into a file go to a temporary file of their own beside the target, ending in
// `incomplete_suffix`, and are renamed over the target only once complete: of the announced
// length and no longer, or for a reply without one (chunked), ended by its last chunk rather
// than by the connection closing. Until then an existing target is left as it was, and a
// failed download leaves no temporary file behind. Downloads into memory grow their buffer as
// the content arrives, up to the job's limit (or the transport's reply cap), whatever length
// the reply announces; content past the job's limit is refused with 413. Uploads never send
// more than the Content-Length they announced, and a file upload finds a file grown past it
// before its last byte goes: an upload reported as failed was not stored.
//
// A receiver may offer a stop (`transferStop()`) that calls its transfers off: a stopped
// transfer sends no further byte, puts no file in place and reports nothing, since the stop's
// owner answers for it (see TransferStop).
//
// Thread safety: stateless; safe for concurrent use, one transfer per thread.
class TransferManager {
public:
    // The most one read of a streamed transfer moves, and the size of its copy buffer.
    static constexpr std::int64_t CHUNK_SIZE = 32768;
    static const std::string incomplete_suffix;

    static TransferManager& getInstance();

    // What a failure notice carries: when the service answered with anything but success, its
    // status and the fault's description and detail (or "HTTP status <n>" and the reply); else
    // 430 "Unknown Error" and a message naming the exception that ended the transfer. Texts are
    // bounded (ErrorText).
    struct Failure {
        std::uint32_t status;
        std::string reason;
        std::string message;
    };

    // Uploads the file at `job.path`; "X-Client-Id" carries `clientId` unless it is empty.
    void uploadDocument(Transfer job, std::string clientId);
    // Uploads `job.size` bytes from `job.buffer`, which stays the caller's.
    void uploadDocumentData(Transfer job, std::string clientId);
    // Downloads into the file at `job.path`.
    void downloadDocument(Transfer job);
    // Downloads into a buffer allocated with new[] that passes to the receiver on completion.
    void downloadDocumentData(Transfer job);

    TransferManager(const TransferManager&) = delete;
    TransferManager& operator=(const TransferManager&) = delete;

private:
    TransferManager() = default;

    static constexpr std::int64_t kUnbounded = -1;
    class Received;  // the growing content of a download into memory

    // Copies until the source reports its end, one progress notice per read (the read that
    // meets the end included). Throws when the source breaks, a write to the sink fails, or
    // the source holds more than `most` bytes (kUnbounded: no bound); nothing past `most`
    // reaches the sink.
    // Each read first checks the transfer's stop; an upload marks its last write (`most`
    // bytes in all) before it goes.
    void copyStream(std::istream& source, std::ostream& sink, Transfer& job, std::uint64_t total,
                    std::int64_t most, TransferStop::Member& member);
    // Appends the source to `content`, one progress notice per read that brought bytes. False
    // when the source holds more than `most` bytes; at most one read's worth past them is taken.
    bool copyStreamtoByteArray(std::istream& source, Received& content, Transfer& job, std::uint64_t total,
                               std::int64_t most, TransferStop::Member& member);
    void copyStreamFromByteArray(std::ostream& sink, const unsigned char* buffer, Transfer& job,
                                 TransferStop::Member& member);

    // The reply of an upload, read whole: the first document it describes.
    Document readUploadReply(Connection& connection);

    void notifyUploadChunk(Transfer& job);
    void notifyDownloadChunk(Transfer& job, std::uint64_t total);
    void notifyUploadCompletion(Transfer& job);
    void notifyDownloadCompletion(Transfer& job);
    void notifyDownloadCompletionData(Transfer& job);
    void notifyUploadFailure(Transfer& job, const Failure& failure);
    void notifyDownloadFailure(Transfer& job, const Failure& failure);
};

}  // namespace NIMB
