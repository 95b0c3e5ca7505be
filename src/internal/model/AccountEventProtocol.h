#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace VTN {

class Vantrel;

// Delegate of log-in and account creation. The account calls onLogin or onCreated after a
// success and onError after a failure of either, on an operation thread; onLogout is never
// called. Every implementation must handle errors, so onError has no default.
class AccountEventProtocol {
public:
    virtual ~AccountEventProtocol() = default;

    virtual void onLogin(std::shared_ptr<Vantrel> session) { (void)session; }
    virtual void onLogout() {}
    virtual void onCreated() {}
    virtual void onError(std::uint32_t code, std::string reason, std::string message) = 0;
};

}  // namespace VTN
