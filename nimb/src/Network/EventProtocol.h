#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace NIMB {

class TransferStop;

// Root of the callback interfaces through which every request of the web-service layer
// reports. The owner of a callback object outlives every request made with it; this layer
// never deletes one and takes no lock around calls on it.
//
// The credential fields carry a log-in from its sending half to its reply half: the request
// writes them before it sends, the reply handler reads them back from the same object.
class EventProtocol {
public:
    virtual ~EventProtocol() = default;

    // Value of the "X-Client-Id" header of every request made for this callback object.
    virtual std::string getXClientId() { return std::string(); }
    // What calls the exchanges made for this callback object off when its owner (a session)
    // ends; none by default. Such an exchange then fails as any other does, unread: its owner
    // has answered for it.
    virtual std::shared_ptr<TransferStop> transferStop() { return nullptr; }

    std::string userName;
    std::string digestKey;  // lower-case hex MD5 of "user:realm:password"
    std::string tenant;
    std::uint64_t ownerId = 0;
};

}  // namespace NIMB
