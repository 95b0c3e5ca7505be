#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Ids.h"
#include "vtr/delegate/GroupDelegates.h"
#include "vtr/util/Optional.h"

namespace VTN {
class Member;
}  // namespace VTN

namespace vtr {

// One member of a group, as the group's member listings or a role's gave it: read its data,
// kick, ban or unban it.
//
// Every operation exists in the three forms of vtr::Group, with its threads and its report
// once the session has ended; each succeeds with the member's name and id as they were when
// the call was made.
//
// A value handle: copies share one implementation and keep the member alive. Any use of a
// false handle other than operator bool, copy, assignment and destruction throws
// std::logic_error; a null delegate std::invalid_argument. Nothing is sent in either case.
//
// Thread safety: safe for concurrent use.
class VTR_EXPORT Member {
public:
    class Impl;

    // (member id, id of the user who banned it) -> (ban time in seconds since 1970-01-01 UTC,
    // reason); one entry, (id, 0) -> (0, "") for a member never banned.
    using BanInfo = std::map<std::pair<std::uint64_t, std::uint64_t>,
                             std::pair<std::uint64_t, std::string>>;

    using KickDelegatePtr = std::shared_ptr<delegate::KickDelegate>;
    using KickError = delegate::KickDelegate::ErrorInfo;
    using BanDelegatePtr = std::shared_ptr<delegate::BanDelegate>;
    using BanError = delegate::BanDelegate::ErrorInfo;
    using UnBanDelegatePtr = std::shared_ptr<delegate::UnBanDelegate>;
    using UnBanError = delegate::UnBanDelegate::ErrorInfo;

    // Over the internal member (moved in); an empty pointer gives a handle that is false.
    explicit Member(std::shared_ptr<VTN::Member> member);
    // The empty handle.
    explicit Member(DefaultCtor);

    explicit operator bool() const;

    VTN::Member& getVtnPeer() const;

    MemberId memberId() const;
    std::string name() const;
    // 1 public, 2 private.
    int visibility() const;
    GroupId groupId() const;
    BanInfo getMemberBanInfo();

    // `comment` reaches the service as the reason of the kick or ban.
    void kick(std::string comment, KickDelegatePtr delegate);
    delegate::KickSuccess kick(std::string comment);
    util::Optional<delegate::KickSuccess> kick(std::string comment, KickError& error);

    void ban(std::string comment, BanDelegatePtr delegate);
    delegate::BanSuccess ban(std::string comment);
    util::Optional<delegate::BanSuccess> ban(std::string comment, BanError& error);

    void unBan(UnBanDelegatePtr delegate);
    delegate::UnBanSuccess unBan();
    util::Optional<delegate::UnBanSuccess> unBan(UnBanError& error);

private:
    Impl& impl() const;

    std::shared_ptr<Impl> pImpl;
};

}  // namespace vtr
