#pragma once

#include <cstdint>

// The codes the library reports of its own in the `errorCode` of a failure, beside what the
// service says. Any other code is the service's: a SOAP fault's code, or the HTTP status of a
// reply that failed without one.
//
// A few values stand for more than one cause; the reason and message then tell which:
//
//     if (error.error.errorCode == vtr::errorCodes::kSessionEnded &&
//         error.error.message == "Session has ended") { ... }
namespace vtr::errorCodes {

// The request ended without an answer: it was let go without reporting ("Client Error",
// "The request ended without an answer."), the operation it waited for failed ("Queue
// Purge"), or the exchange failed with nothing to tell.
inline constexpr std::uint32_t kNoAnswer = 0;

// The account's root container cannot be moved, removed or renamed (reason "Error"); nothing
// is sent.
inline constexpr std::uint32_t kRootMoveRefused = 1;
inline constexpr std::uint32_t kRootRemoveRefused = 2;
inline constexpr std::uint32_t kRootRenameRefused = 3;

// A key value's key is not a valid XML element name; nothing is saved.
inline constexpr std::uint32_t kInvalidKey = 69;

// A text the call was given cannot travel in the request: it is not valid UTF-8 (an overlong
// form or an encoded surrogate included), or it holds a character XML cannot carry (a control
// character other than tab, line feed and carriage return; U+FFFE; U+FFFF). Refused before the
// call returns, in every form, with the reason "Client Error" and a message naming the
// argument, what is wrong and at which byte; nothing is sent. Names of containers and objects
// (creation, upload, rename), key values' values, share and publish texts, subscription texts,
// group, role and member texts, the texts of a log-in and of a new account, and the texts of
// lookups: a filter's query (checked by the query or search that sends it), search tags, a
// path to query, a join's key2 and constraints' query (a join failure; the chain goes on) and
// a group search's texts. A key that is not a valid element name keeps kInvalidKey, and an
// upload name holding any control character kTransferFailed. A refused log-in's delegate form
// still returns its half-made session, as after any failed log-in.
inline constexpr std::uint32_t kInvalidText = 70;

// unShare of a share id the item does not carry (another item's share, or one already
// removed): "Client Error", "The item carries no share of that id"; nothing is sent. A share
// made elsewhere is carried once a listing that names the item (its container's, or the
// account's own shares) has brought it.
inline constexpr std::uint32_t kShareNotCarried = 71;

// The session has ended (its last vtr::Vantrel handle is gone): "Client Error", "Session has
// ended"; nothing is sent, and a transfer under way stops (an upload is not stored, a download
// leaves no file).
inline constexpr std::uint32_t kSessionEnded = 400;
// Refused by the library before anything is sent, with the reason "Client Error" or "Bad
// Request" and a message saying why: an access list of an item the session does not hold, a
// permission value above 15, a group the session does not hold or whose creation the service
// has not answered yet, a join key the joined result lacks ("Key1 does not exist on table."),
// a join value holding a blank or a quote, which a query text cannot carry as one term (the
// join fails; nothing is sent), a path to query with a "." or ".." segment. The same value as
// kSessionEnded.
inline constexpr std::uint32_t kRefused = 400;

// A path given to queryWithPath names no container ("Not Found", the path as message).
inline constexpr std::uint32_t kPathNotFound = 404;

// An upload held for a container whose creation then failed ("Precondition failed").
inline constexpr std::uint32_t kContainerFailed = 412;

// A download into memory longer than its limit, known before the start or found while the
// content arrives ("Payload too large"); nothing is kept.
inline constexpr std::uint32_t kPayloadTooLarge = 413;

// A transfer failed ("Unknown Error", "Upload failed due to unknown error." or "Download
// failed due to unknown error."), whatever the cause. Also an upload whose session ended after
// its last byte had gone out: the service may have stored it, and the message says so. Also an
// upload whose name holds a control character (tab and line breaks included) or begins or ends
// with a blank, which the header that carries the name cannot hold as it is: refused before the
// call returns ("Client Error", a message naming the argument), and nothing is sent.
inline constexpr std::uint32_t kTransferFailed = 430;

// The item the operation or its answer is about is no longer in the session's cache ("Item
// not in cache").
inline constexpr std::uint32_t kNotInCache = 999;

// A connection failed after its last attempt: the code is this plus the transport's own
// error code, and the message names the failure.
inline constexpr std::uint32_t kTransportFailure = 9000;

}  // namespace vtr::errorCodes
