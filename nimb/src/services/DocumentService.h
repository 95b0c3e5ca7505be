#pragma once

#include <cstdint>
#include <string>

#include "records/Document.h"
#include "services/TransferDownloadEventProtocol.h"
#include "services/TransferUploadEventProtocol.h"

namespace NIMB {

// The document requests. Implementations hold no state; each call runs on the calling thread
// and returns once its one report has been made.
class DocumentService {
public:
    virtual ~DocumentService() = default;

    // --- transfers ---------------------------------------------------------------------------
    // Each runs one transfer to its end: progress notices, then one completion or failure
    // notice to the receiver, which must outlive the call. The result means nothing.
    // `directory` and `name` are joined as they are (no separator is added). A name that is
    // empty falls back to the document's name for the "X-File-Name" header only.

    // Into the file `directory` + `name`.
    virtual bool download(std::uint64_t userId, Document document, const std::string& directory,
                          const std::string& name, const std::uint64_t& length,
                          TransferDownloadEventProtocol* receiver, std::uint64_t requestId) = 0;
    // Into the file `directory` + `name`, fetched by name when the document has no id yet.
    virtual bool downloadByName(std::uint64_t userId, Document document, const std::string& directory,
                                const std::string& name, TransferDownloadEventProtocol* receiver,
                                std::uint64_t requestId) = 0;
    // From the file `directory` + `name`.
    virtual bool upload(std::uint64_t userId, Document document, const std::string& directory,
                        const std::string& name, std::uint64_t length,
                        TransferUploadEventProtocol* receiver, std::uint64_t requestId) = 0;
    // The document's length in bytes from `buffer`, which stays the caller's.
    virtual bool upload(std::uint64_t userId, unsigned char* buffer, Document document,
                        TransferUploadEventProtocol* receiver, std::uint64_t requestId) = 0;
    // Into memory. `buffer` is neither written nor freed: the content arrives in a buffer of
    // its own, which passes to the receiver on completion.
    virtual bool download(std::uint64_t userId, Document document, unsigned char* buffer,
                          const std::string& name, const std::uint64_t& length,
                          TransferDownloadEventProtocol* receiver, std::uint64_t requestId) = 0;
    // Into memory.
    virtual bool download(std::uint64_t userId, Document document, const std::string& name,
                          const std::uint64_t& length, TransferDownloadEventProtocol* receiver,
                          std::uint64_t requestId) = 0;
    // `length` bytes from `buffer`, which stays the caller's.
    virtual bool upload(std::uint64_t userId, Document document, unsigned char* buffer,
                        const std::string& name, const std::uint64_t& length,
                        TransferUploadEventProtocol* receiver, std::uint64_t requestId) = 0;
};

}  // namespace NIMB
