#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/Member.h"
#include "records/Request.h"

namespace NIMB {

// A group as the group readers describe it. Readers return nested groups in the flat result
// list, so `subGroups`, `member` and `requests` normally stay at their defaults.
struct Group {
    std::uint64_t id = 0;
    std::uint64_t parentId = 0;  // 0 at the top
    std::uint64_t folderId = 0;
    std::uint64_t driveId = 0;
    std::uint64_t memberId = 0;
    std::string name;
    std::string role;
    std::string alias;
    std::string visibility;       // "public" or another word
    std::string applicationType;  // "open", "invite" or another word
    std::string authorName;
    std::string authorEmail;
    std::uint64_t published = 0;  // seconds since 1970-01-01 UTC
    std::uint64_t updated = 0;
    bool joined = false;
    bool owner = false;
    bool tenantGroup = false;  // its folder becomes the account's tenant folder
    std::vector<Group> subGroups;
    Member member;
    std::vector<Request> requests;
};

}  // namespace NIMB
