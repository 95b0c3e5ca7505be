#include "internal/cache/Change.h"

#include <utility>

namespace VTN {

unsigned Change::fieldsSet(std::uint32_t code, bool container) {
    switch (code) {
    case kMove:
        // A container's move sends the container's name, which the service takes.
        return container ? ServiceOrder::kPlace | ServiceOrder::kName | ServiceOrder::kNameCarried
                         : ServiceOrder::kPlace;
    case kRename:
        return ServiceOrder::kName;
    case kSaveMetadata:
        return ServiceOrder::kName | ServiceOrder::kNameCarried | ServiceOrder::kKeyValues;
    default:
        return 0;
    }
}

ServiceOrder::Shown Change::shownAs(std::uint32_t code) {
    switch (code) {
    case kMove:
        return ServiceOrder::Shown::Moved;
    case kSaveMetadata:
        return ServiceOrder::Shown::Data;
    default:
        return ServiceOrder::Shown::Replaced;
    }
}

Change::Change() = default;

Change::Change(std::uint64_t parentId, std::uint64_t id, std::uint32_t operation,
               std::uint32_t state, std::shared_ptr<Item> changed)
    : item(std::move(changed)),
      parentId_(parentId),
      id_(id),
      persistenceState_(state),
      persistenceOperation_(operation) {}

Change::Change(std::uint64_t parentId, std::uint64_t id, std::uint32_t operation,
               std::uint32_t state)
    : Change(parentId, id, operation, state, nullptr) {}

Change::Change(std::uint64_t parentId, std::uint64_t id, std::uint32_t operation,
               NIMB::Member concerned, std::uint32_t state)
    : Change(parentId, id, operation, state, nullptr) {
    member = std::move(concerned);
}

Change::Change(NIMB::Group concerned, std::uint64_t parentId, std::uint64_t id,
               std::uint32_t operation, std::uint32_t state)
    : Change(parentId, id, operation, state, nullptr) {
    group = std::move(concerned);
}

}  // namespace VTN
