#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace VTN {

class Container;
class Database;

// The logged-in user as the session knows it: ids, the texts given at log-in, the names the
// service returns, and the user's databases. Values are copies.
class Account {
public:
    virtual ~Account() = default;

    virtual std::uint64_t userId() = 0;
    virtual std::string username() = 0;
    virtual std::string password() = 0;
    virtual std::string source() = 0;  // the tenant
    virtual std::string client() = 0;
    virtual std::string firstName() = 0;
    virtual std::string lastName() = 0;
    virtual std::shared_ptr<Container> rootContainer() = 0;
    virtual std::uint64_t tenantContainerId() = 0;
    virtual std::uint64_t containerId() = 0;  // the library container
    virtual std::uint64_t rootDriveId() = 0;
    virtual std::map<std::string, std::shared_ptr<Database>> databases() = 0;
};

}  // namespace VTN
