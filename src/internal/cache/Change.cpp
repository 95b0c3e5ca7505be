/*
 * Builds request records: the constructors that take arguments all end in the five-argument one,
 * and a group or member is moved in afterwards.
 */
#include "internal/cache/Change.h"

#include <utility>

namespace VTN {

Change::Change() = default;

// Both ids share one type, as do operation and state, so swapped arguments still compile.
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
    // A delegating constructor cannot initialise members itself, so the part is written here,
    // through the non-const accessor.
    member() = std::move(concerned);
}

Change::Change(NIMB::Group concerned, std::uint64_t parentId, std::uint64_t id,
               std::uint32_t operation, std::uint32_t state)
    : Change(parentId, id, operation, state, nullptr) {
    // The other constructors leave the group part unwritten.
    group() = std::move(concerned);
}

}  // namespace VTN
