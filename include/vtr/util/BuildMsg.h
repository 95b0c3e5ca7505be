#pragma once

#include <ios>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

namespace vtr::util {

namespace impl {

// Writes each argument with its stream printer, in order, with nothing between them.
inline void buildMsgImpl(std::ostream&) {}

template <typename First, typename... Rest>
void buildMsgImpl(std::ostream& out, const First& first, const Rest&... rest) {
    out << first;
    buildMsgImpl(out, rest...);
}

template <typename... Args>
struct FirstIsStream : std::false_type {};
template <typename First, typename... Rest>
struct FirstIsStream<First, Rest...> : std::is_base_of<std::ios_base, First> {};

}  // namespace impl

// The text of all arguments printed one after the other:
// buildMsg("code ", 7, ' ', error) == "code 7 " followed by the printed error.
template <typename... Args>
std::string buildMsg(const Args&... args) {
    static_assert(!impl::FirstIsStream<Args...>::value,
                  "buildMsg makes its own stream; write to a stream with buildMsgImpl");
    std::ostringstream out;
    impl::buildMsgImpl(out, args...);
    return out.str();
}

}  // namespace vtr::util
