/*
 * Builds a stream from one listing record, copying its fields; the updater pointer stays null
 * until it is set separately.
 */
#include "internal/items/StreamInternal.h"

namespace VTN {

StreamInternal::StreamInternal(const NIMB::DocumentStream& record)
    : Stream(record.streamId, record.length),
      id(record.id),
      parentId(record.folderId),
      ownerId(record.ownerId),
      mimeType(record.mimeType),
      created(record.created),
      updated(record.updated),
      name(record.name) {}

}  // namespace VTN
