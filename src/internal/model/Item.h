#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/model/ItemType.h"
#include "records/ShareList.h"
#include "services/AclScope.h"

namespace VTN {

class Publish;
class Subscribe;

// A folder or document as the rest of the library passes it around. Every operation has a
// default answer (0, false, empty), so a bare Item is a valid placeholder, e.g. in an error
// report about something that is no item yet.
//
// Safe for concurrent use: a bare Item has no state, and the implementations lock their own.
class Item {
public:
    // Share id -> the users and groups shared with under it, each list in arrival order. The
    // lists are the service's records' own: items read from one share hold one list between them.
    using ShareMap = std::map<std::uint64_t, NIMB::ShareList>;
    // User or group id -> (permission bits, scope).
    using AclMap = NIMB::AclMap;

    Item() = default;
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    virtual ~Item();

    virtual ShareMap getShareIds() const;
    virtual std::uint64_t getShareFromUserId(std::uint64_t id) const;
    virtual std::uint64_t getUserFromShareId(std::uint64_t shareId) const;
    virtual std::string aclTag() const;
    virtual std::string description() const;
    virtual std::uint64_t id() const;
    virtual std::uint64_t parentId() const;
    virtual std::uint64_t oldParentId() const;
    virtual std::string name() const;
    virtual std::string path() const;
    virtual std::uint64_t ownerId() const;
    virtual std::uint64_t driveId() const;
    virtual std::string username() const;
    virtual bool idLoaded() const;
    virtual bool dataLoaded() const;
    virtual std::uint64_t created() const;
    virtual std::uint64_t updated() const;
    virtual std::uint64_t deleted() const;
    virtual ItemType type() const;
    virtual bool hasPublished() const;
    virtual std::shared_ptr<Publish> getPublished() const;
    virtual bool hasSubscribe() const;
    virtual std::shared_ptr<Subscribe> getSubscribe() const;
    // Items have no order of their own: no item is less than another.
    virtual bool operator<(const Item& other) const;
    virtual AclMap ACLMap() const;
};

}  // namespace VTN
