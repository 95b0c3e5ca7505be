#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "vtr/Export.h"
#include "vtr/Handles.h"
#include "vtr/delegate/DelegateTypes.h"
#include "vtr/delegate/TransferError.h"
#include "vtr/util/Context.h"

// Delegates of uploads and downloads. Progress operations arrive on the transfer's
// operation thread, in order, before the one final report; the synchronous forms that take
// a ProgressEventFn run it on the waiting caller's thread instead. See DelegateTypes.h for
// the rules of all delegates.
namespace vtr::delegate {

struct DownloadSuccess;
struct DownloadBinarySuccess;

// The progress function of the synchronous transfer forms.
using ProgressEventFn = std::function<void(const ChunkTransferred&)>;

class VTR_EXPORT UploadDelegate {
public:
    // The uploaded object.
    virtual void onUploadSuccess(Object&& object) = 0;
    virtual void onUploadError(TransferError&& error, util::Context&& context) = 0;
    // Bytes sent so far and the total of the upload. Ignored unless overridden.
    virtual void onChunkSent(Object&& /*object*/, unsigned long /*sent*/,
                             unsigned long /*total*/) {}

    VTR_DELEGATE_TYPES(UploadDelegate, TransferError, Object);
};

class VTR_EXPORT DownloadDelegate {
public:
    // The object and the local path its content was written to.
    virtual void onDownloadSuccess(Object&& object, std::string path) = 0;
    virtual void onDownloadError(TransferError&& error, util::Context&& context) = 0;
    // Bytes received so far and the total of the download. Ignored unless overridden.
    virtual void onChunkReceived(Object&& /*object*/, unsigned long /*received*/,
                                 unsigned long /*total*/) {}

    VTR_DELEGATE_TYPES(DownloadDelegate, TransferError, DownloadSuccess);
};

class VTR_EXPORT DownloadBinaryDelegate {
public:
    // The object and its content: `size` bytes in a buffer the caller now owns.
    virtual void onDownloadBinarySuccess(Object&& object, std::unique_ptr<char[]> data,
                                         std::size_t size) = 0;
    virtual void onDownloadBinaryError(TransferError&& error, util::Context&& context) = 0;
    // Bytes received so far and the total of the download. Ignored unless overridden.
    virtual void onChunkReceived(Object&& /*object*/, unsigned long /*received*/,
                                 unsigned long /*total*/) {}

    VTR_DELEGATE_TYPES(DownloadBinaryDelegate, TransferError, DownloadBinarySuccess);
};

}  // namespace vtr::delegate

// What the declarations above take and return, complete for the includer. Included last:
// these headers include this one.
#include "vtr/Object.h"
