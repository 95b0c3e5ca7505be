#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "records/BXData.h"
#include "records/Drive.h"
#include "records/Group.h"

namespace NIMB {

// The user's account: log-in and user-creation input, then what the log-in reply tells.
class Account : public BXData {
public:
    Account();
    ~Account() override;

    Account(const Account&) = default;
    Account(Account&&) = default;
    Account& operator=(const Account&) = default;
    Account& operator=(Account&&) = default;

    std::uint64_t userId = 0;
    std::string userName;
    std::string password;  // request input only
    std::string email;
    std::string firstName;
    std::string lastName;
    std::string source;  // the tenant
    std::string client;
    std::uint64_t lastLogin = 0;
    std::uint64_t logins = 0;
    std::uint64_t homeFolderId = 0;
    std::uint64_t libraryFolderId = 0;
    std::uint64_t tenantFolderId = 0;
    std::vector<Group> groups;
    std::map<std::string, Drive> drives;  // by system kind; "tenant" for the tenant's drive
};

}  // namespace NIMB
