#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "vtr/Container.h"
#include "vtr/Database.h"
#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Ids.h"

namespace VTN {
class Account;
}  // namespace VTN

namespace vtr {

// The logged-in account, as vtr::Vantrel::account() hands it out. Read-only: every accessor
// asks the session's account at the moment of the call, so a handle taken before the log-in
// answer shows the answer's values once the session has applied it.
//
// A value handle: copies share one implementation. Any use of an empty handle other than
// operator bool, copy, assignment and destruction throws std::logic_error.
class VTR_EXPORT Account {
public:
    // Over an internal account (moved in).
    explicit Account(std::shared_ptr<VTN::Account> account);
    // The empty handle.
    explicit Account(DefaultCtor);

    explicit operator bool() const;
    VTN::Account& getVtnPeer() const;

    // 0 until the log-in answer.
    UserId userId() const;
    // As the session stores it: lower-cased.
    std::string username() const;
    // As given to the log-in.
    std::string password() const;
    // The tenant.
    std::string source() const;
    std::string client() const;
    std::string firstName() const;
    std::string lastName() const;
    // The tenant's shared container; 0 when the log-in answer named none.
    ContainerId tenantContainerId() const;
    // The library container; 0 before the log-in answer.
    ContainerId libContainerId() const;
    // The first drive, in order of kind, of the log-in answer; 0 before it.
    std::uint64_t rootDatabase() const;
    // Before the log-in answer, the provisional root with a temporary id; afterwards the same
    // container with its real id.
    Container rootContainer() const;
    // Keyed by kind, in key order; empty before the log-in answer. New handles on every call,
    // over the same databases.
    std::map<std::string, Database> databases() const;

private:
    class Impl;
    std::shared_ptr<Impl> pImpl;
};

}  // namespace vtr
