#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace NIMB {

class RemoteEventManager;

// One answer of a push port. The service writes its messages as a stream of script calls:
// an opening of 31 characters, the messages with a fixed separator between them, a closing of
// 12 characters, and inside the messages a backslash before each apostrophe and "\n" for each
// line break.
//
// Stateless; safe for concurrent use.
class PushAnswer {
public:
    static constexpr std::size_t kOpeningLength = 31;
    static constexpr std::size_t kClosingLength = 12;
    static constexpr const char* kSeparator =
        "', 200, 'application/xml; charset=UTF-8');COM_XMLFS.handleServerMessage('";

    // The messages side by side inside "<response>" ... "</response>". The opening goes (all
    // of the text when it is shorter), then the closing; every separator is taken out, then
    // every backslash-n pair, then every other backslash. A removal that brings two pieces of
    // a further separator or pair together takes that one out too. Throws std::length_error
    // when fewer than 12 characters remain for the closing.
    static std::string unwrap(const std::string& body);

    // Whether `body` is framed as the service frames a push answer: it opens with the call
    // that the separator ends with. A front's page in its place is not; read as an answer
    // without events, it would be polled for again at once, for ever.
    static bool isFramed(const std::string& body);

    // Unwraps `body`, reads its folder events and then its document events, and hands each
    // event that carries an item to `manager`, with the item's owner id set to `userId`. An
    // exception of a reader or a delegate ends the delivery and reaches the caller, and so does
    // the std::invalid_argument of a body that is not framed as a push answer. With a
    // listener id, the manager passes over the copies other ports have already delivered.
    static void deliver(const std::string& body, std::uint64_t userId, RemoteEventManager& manager,
                        std::uint64_t listenerId = 0);
};

}  // namespace NIMB
