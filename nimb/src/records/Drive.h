#pragma once

#include <cstdint>
#include <string>

#include "records/BXData.h"

namespace NIMB {

// A drive of the account (home, library, tenant ...), keyed in the account by `system`.
class Drive : public BXData {
public:
    Drive();
    ~Drive() override;

    Drive(const Drive&) = default;
    Drive(Drive&&) = default;
    Drive& operator=(const Drive&) = default;
    Drive& operator=(Drive&&) = default;

    std::uint64_t driveId = 0;
    std::uint64_t ownerId = 0;
    std::uint64_t folderId = 0;
    std::string sysname;
    std::string driveName;
    std::string system;
    std::uint64_t currentSize = 0;
    std::uint64_t quotaLimit = 0;
    std::uint64_t maxFileSize = 0;
    bool readLocked = false;
    bool writeLocked = false;
    std::uint64_t created = 0;  // seconds since 1970-01-01 UTC
};

}  // namespace NIMB
