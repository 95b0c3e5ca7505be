#pragma once

#include <utility>
#include <vector>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Item.h"

namespace vtr::delegate {

// What the synchronous forms of a publish return: the items now published. True when there
// is at least one.
struct VTR_EXPORT PublishSuccess {
    PublishSuccess() = default;
    explicit PublishSuccess(DefaultCtor) {}
    explicit PublishSuccess(std::vector<Item>&& items) : items(std::move(items)) {}

    explicit operator bool() const { return !items.empty(); }

    std::vector<Item> items;
};

}  // namespace vtr::delegate
