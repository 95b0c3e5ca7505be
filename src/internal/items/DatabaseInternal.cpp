/*
 * Copies the fields of a drive record into a database object and takes over the given root
 * container pointer; the record itself is not kept.
 */
#include "internal/items/DatabaseInternal.h"

#include "internal/model/Container.h"

namespace VTN {

DatabaseInternal::DatabaseInternal(const NIMB::Drive& drive,
                                   std::shared_ptr<Container> rootContainer)
    : driveId_(drive.driveId),
      ownerId_(drive.ownerId),
      folderId_(drive.folderId),
      name_(drive.system),
      readLocked_(drive.readLocked),
      writeLocked_(drive.writeLocked),
      created_(drive.created),
      rootContainer_(std::move(rootContainer)) {}

}  // namespace VTN
