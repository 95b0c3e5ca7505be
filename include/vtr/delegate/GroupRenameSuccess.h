#pragma once

#include <string>
#include <utility>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Group.h"

namespace vtr::delegate::group {

// What the synchronous forms of a group's renaming return: the group and its new name; true
// when its group handle is.
struct VTR_EXPORT RenameSuccess {
    RenameSuccess() = default;
    explicit RenameSuccess(DefaultCtor) {}
    RenameSuccess(Group&& group, std::string&& name)
        : group(std::move(group)), name(std::move(name)) {}

    explicit operator bool() const { return static_cast<bool>(group); }

    Group group{DefaultCtor{}};
    std::string name;
};

}  // namespace vtr::delegate::group
