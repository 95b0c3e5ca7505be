#pragma once

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "vtr/Export.h"
#include "vtr/util/BuildMsg.h"

namespace vtr::util {

class Exception;

namespace impl {
template <typename... Args>
struct IsOneException : std::false_type {};
template <typename Arg>
struct IsOneException<Arg> : std::is_base_of<Exception, std::decay_t<Arg>> {};
}  // namespace impl

// The exception of the throwing call form. Its message is fixed when it is made: the
// arguments printed one after the other (buildMsg).
class VTR_EXPORT Exception : public std::runtime_error {
public:
    template <typename... Args,
              typename = std::enable_if_t<!impl::IsOneException<Args...>::value>>
    explicit Exception(const Args&... args) : std::runtime_error(buildMsg(args...)) {}
    ~Exception() override;

    // The readable name of this exception's dynamic type, e.g.
    // "vtr::delegate::LogInDelegate::Exception".
    std::string typeAsString() const;
};

// The exception that carries the ErrorInfo EI (a D::ErrorInfo). Its message is the rendered
// context, one blank and the printed error:
// "{report='Failed to ...', fnName=...} errorCode=401, reason=\"...\", message=\"...\"".
template <typename EI>
class VTR_EXPORT ExceptionImpl : public Exception {
public:
    explicit ExceptionImpl(EI&& info)
        : Exception(info.context, " ", info.error), errorInfo(std::move(info)) {}

    EI errorInfo;
};

}  // namespace vtr::util
