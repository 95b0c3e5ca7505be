#pragma once

#include <memory>
#include <utility>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Object.h"

namespace vtr::delegate {

// What the synchronous forms of a download into memory return: the object and its content,
// in a buffer the caller owns (as long as the transfer's content length). True when it holds
// an object.
struct VTR_EXPORT DownloadBinarySuccess {
    DownloadBinarySuccess() = default;
    explicit DownloadBinarySuccess(DefaultCtor) {}
    DownloadBinarySuccess(Object&& object, std::unique_ptr<char[]> data)
        : object(std::move(object)), data(std::move(data)) {}

    explicit operator bool() const { return static_cast<bool>(object); }

    Object object{DefaultCtor{}};
    std::unique_ptr<char[]> data;
};

}  // namespace vtr::delegate
