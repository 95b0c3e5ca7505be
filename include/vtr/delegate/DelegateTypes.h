#pragma once

#include "vtr/Export.h"
#include "vtr/util/Context.h"
#include "vtr/util/ErrorInfo.h"
#include "vtr/util/Exception.h"

// How every delegate interface works.
//
// A delegate is the callback object of one asynchronous call, held by std::shared_ptr. For
// each call it receives exactly one operation: its success operation (on<Op>Success) or its
// error operation (on<Op>Error, with the error value and the failure context of the call).
// Transfer delegates receive progress operations before that. The library keeps the
// delegate until it has reported, so the caller may drop its own pointer right after the
// call. Reports arrive on library threads (operation threads, push-listener threads, the
// short threads that deliver answers from the cache), except refusals, which are reported on
// the calling thread before the call returns. A delegate shared between calls must tolerate
// concurrent calls. An exception thrown by a delegate stops in the library.
//
// A request still out when its session ends (the last vtr::Vantrel handle is gone) reports
// then, through its error operation and on the thread that dropped that handle: code
// errorCodes::kSessionEnded, reason "Client Error", message "Session has ended". An upload
// from memory reports so only later, once its transfer has let go of the caller's buffer. A
// reply that comes later is dropped.
//
// VTR_DELEGATE_TYPES ends each interface's body with its nested types and its destructor:
//   D::ErrorInfo  the out-parameter of the error-returning form (an ErrorInfoImpl of the error
//                 type of on<Op>Error)
//   D::Exception  what the throwing form throws (an ExceptionImpl of D::ErrorInfo)
//   D::Success    what the synchronous forms return
#define VTR_DELEGATE_TYPES(Name, ErrorType, ...)                        \
public:                                                                 \
    class VTR_EXPORT ErrorInfo : public ::vtr::util::ErrorInfoImpl<ErrorType> { \
    public:                                                             \
        using ::vtr::util::ErrorInfoImpl<ErrorType>::ErrorInfoImpl;     \
    };                                                                  \
    VTR_DELEGATE_TYPES_OF_ERROR_INFO(Name, __VA_ARGS__)

// The same for an interface that reports another interface's ErrorInfo, named as its own
// `ErrorInfo` just before.
#define VTR_DELEGATE_TYPES_OF_ERROR_INFO(Name, ...)                     \
public:                                                                 \
    class VTR_EXPORT Exception : public ::vtr::util::ExceptionImpl<ErrorInfo> { \
    public:                                                             \
        using ::vtr::util::ExceptionImpl<ErrorInfo>::ExceptionImpl;     \
    };                                                                  \
    using Success = __VA_ARGS__;                                        \
    virtual ~Name()
