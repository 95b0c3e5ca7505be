#pragma once

#include <string>
#include <utility>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Object.h"

namespace vtr::delegate {

// What the synchronous forms of a download to a path return: the object and the path the
// download was started with. True when it holds an object.
struct VTR_EXPORT DownloadSuccess {
    DownloadSuccess() = default;
    explicit DownloadSuccess(DefaultCtor) {}
    DownloadSuccess(Object&& object, std::string path)
        : object(std::move(object)), path(std::move(path)) {}

    explicit operator bool() const { return static_cast<bool>(object); }

    Object object{DefaultCtor{}};
    std::string path;
};

}  // namespace vtr::delegate
