#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Object.h"

namespace vtr::delegate {

// What the synchronous forms of a download into memory return: the object and its content,
// `size` bytes in a buffer the caller owns. True when it holds an object.
struct VTR_EXPORT DownloadBinarySuccess {
    DownloadBinarySuccess() = default;
    explicit DownloadBinarySuccess(DefaultCtor) {}
    DownloadBinarySuccess(Object&& object, std::unique_ptr<char[]> data, std::size_t size)
        : object(std::move(object)), data(std::move(data)), size(size) {}

    explicit operator bool() const { return static_cast<bool>(object); }

    Object object{DefaultCtor{}};
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
};

}  // namespace vtr::delegate
