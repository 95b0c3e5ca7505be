#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace VTN {

class DirectoryCache;
class VantrelInternal;

// What follows the service giving an item made on this client its own id, in one order for
// containers, documents, uploads and the log-in: the cached item is re-keyed, what is cached
// inside it and the stored records of requests still out take the new id, the held work is
// rewritten, and then (`release`) what may go now is sent. Only after that does the caller
// hear of the confirmation, so that the work it released has left before its report runs,
// and nothing is touched after the report.
//
// Used on the thread of the answer that confirms; the hub's parts lock themselves.
class IdConfirmation {
public:
    explicit IdConfirmation(VantrelInternal& hub) : hub_(hub) {}

    // A container: re-keyed with what it holds; work held for it now names the server id.
    void container(std::uint64_t temporaryId, std::uint64_t serverId);
    // A document; `length` (when known) is the length work held for it carries.
    void object(std::uint64_t temporaryId, std::uint64_t serverId,
                std::optional<std::uint64_t> length = std::nullopt);
    // A group: work held for it, or made below it, now names the server id. The group manager
    // re-keys its own groups and records after this and before `release`: a request asked
    // meanwhile names either id, and keeps its place behind the work held before it.
    void group(std::uint64_t temporaryId, std::uint64_t serverId);
    // Sends what may go now.
    void release();

private:
    // Runs `rekey` on the session's cache, and again on each cache that replaced it meanwhile.
    void inEveryCache(const std::function<void(DirectoryCache&)>& rekey);
    // Stored records and held work take the server id (and the user as owner).
    void rewriteRecords(std::uint64_t temporaryId, std::uint64_t serverId);

    VantrelInternal& hub_;
};

}  // namespace VTN
