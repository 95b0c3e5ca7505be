#pragma once

#include <cstdint>
#include <string>

#include "records/BXData.h"

namespace NIMB {

// One stored stream of a document (an alternative content beside the main one).
class DocumentStream : public BXData {
public:
    DocumentStream();
    explicit DocumentStream(std::string name);
    ~DocumentStream() override;

    DocumentStream(const DocumentStream&) = default;
    DocumentStream(DocumentStream&&) = default;
    DocumentStream& operator=(const DocumentStream&) = default;
    DocumentStream& operator=(DocumentStream&&) = default;

    // Ids of the document the stream belongs to; no reader fills them, but internal streams
    // copy them, so they stay part of the record.
    std::uint64_t id = 0;
    std::uint64_t folderId = 0;
    std::uint64_t ownerId = 0;
    // The stream's own number, read from the stream listing ("dc:stream"); the main content
    // is stream 1.
    std::uint64_t streamId = 0;
    std::string atomId;
    std::string link;
    std::string mimeType;
    std::uint64_t created = 0;  // seconds since 1970-01-01 UTC
    std::uint64_t updated = 0;
    std::uint64_t length = 0;
};

}  // namespace NIMB
