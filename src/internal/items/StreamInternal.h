#pragma once

#include <cstdint>
#include <string>

#include "internal/model/Stream.h"
#include "records/DocumentStream.h"

namespace VTN {

class ObjectUpdater;

// A stream as a stream listing describes it. Only the stream id and size are kept by the
// document; the rest is the record's, carried along.
class StreamInternal : public Stream {
public:
    explicit StreamInternal(const NIMB::DocumentStream& record);

    void setVantrel(ObjectUpdater* updater) { objectUpdater = updater; }

    std::uint64_t id = 0;  // the document's ids
    std::uint64_t parentId = 0;
    std::uint64_t ownerId = 0;
    std::string mimeType;
    std::uint64_t created = 0;  // seconds since 1970-01-01 UTC
    std::uint64_t updated = 0;
    std::string name;
    ObjectUpdater* objectUpdater = nullptr;  // not owned
};

}  // namespace VTN
