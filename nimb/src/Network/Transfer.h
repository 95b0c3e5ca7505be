#pragma once

#include <cstdint>
#include <string>

#include "records/Document.h"
#include "Network/TransferDownloadEventProtocol.h"
#include "Network/TransferUploadEventProtocol.h"

namespace NIMB {

// One content transfer as the transfer engine runs it: which document, from or to where, who
// hears about it. A plain value copied member by member; it owns none of its pointers (the
// receivers belong to the caller, `buffer` to the caller or, once a download into memory has
// completed, to the receiver).
//
// Thread safety: a value; each copy is used by one thread.
class Transfer {
public:
    Transfer();

    Document document;
    // Name sent in the "X-File-Name" header of uploads.
    std::string fileName;
    // Local file: the source of an upload, the target of a download. Empty in memory transfers.
    std::string path;
    std::int64_t transferred = 0;
    std::int64_t size = 0;  // expected length of the content in bytes
    // Downloads into memory: the most bytes the caller takes, whatever the reply announces;
    // 0 leaves the bound to the transport's cap on replies read into memory.
    std::int64_t limit = 0;
    std::uint64_t userId = 0;
    std::uint32_t direction = 1;  // 1 upload, 2 download
    TransferUploadEventProtocol* uploadEvents = nullptr;
    TransferDownloadEventProtocol* downloadEvents = nullptr;
    // Request path of uploads; of a download into a file only when the document has no id.
    std::string uri;
    std::uint64_t requestId = 0;
    unsigned char* buffer = nullptr;
    // The stream to download; 0 selects the main content. Holds the whole stream id: a stream
    // whose low 32 bits happen to be 0 must not fall back to the main content.
    std::uint64_t streamNumber = 0;
};

}  // namespace NIMB
