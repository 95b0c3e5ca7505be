#pragma once

// The error lines (in the shape of errorLine: `error(code,"reason","message")`) of a request
// still out when its session ends.
namespace session_end {

inline constexpr const char* kSessionEnded = R"(error(400,"Client Error","Session has ended"))";
// An upload whose last byte had gone out: the service may have stored it.
inline constexpr const char* kOutcomeUnknown =
    R"(error(430,"Unknown Error","Upload failed due to unknown error. name:Session has ended;)"
    R"(message:The session ended after the last byte was sent: the service may have stored the document"))";

}  // namespace session_end
