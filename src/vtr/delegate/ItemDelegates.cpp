/*
 * Gives the item, container and object delegates their out-of-line destructors, one definition
 * each for the whole program. Dropping a line while the header still declares that destructor
 * breaks linking.
 */
#include "vtr/delegate/ItemDelegates.h"

namespace vtr::delegate {

CreateContainerDelegate::~CreateContainerDelegate() = default;
CreateObjectDelegate::~CreateObjectDelegate() = default;
UpdateKeyValuesDelegate::~UpdateKeyValuesDelegate() = default;
GetStreamsDelegate::~GetStreamsDelegate() = default;
container::MoveDelegate::~MoveDelegate() = default;
container::RenameDelegate::~RenameDelegate() = default;
container::RemoveDelegate::~RemoveDelegate() = default;
object::MoveDelegate::~MoveDelegate() = default;
object::RenameDelegate::~RenameDelegate() = default;
object::RemoveDelegate::~RemoveDelegate() = default;

}  // namespace vtr::delegate
