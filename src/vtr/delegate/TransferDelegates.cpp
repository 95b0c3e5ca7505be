/*
 * Defines the upload and download delegates' defaulted destructors out of line.
 */
#include "vtr/delegate/TransferDelegates.h"

namespace vtr::delegate {

UploadDelegate::~UploadDelegate() = default;
DownloadDelegate::~DownloadDelegate() = default;
DownloadBinaryDelegate::~DownloadBinaryDelegate() = default;

}  // namespace vtr::delegate
