/*
 * Supplies the answers an item gives when a derived class overrides nothing, each a constant that
 * depends on no argument and no other method.
 */
#include "internal/model/Item.h"

namespace VTN {

Item::~Item() = default;

Item::ShareMap Item::getShareIds() const { return {}; }
std::uint64_t Item::getShareFromUserId(std::uint64_t) const { return 0; }
std::uint64_t Item::getUserFromShareId(std::uint64_t) const { return 0; }
std::string Item::aclTag() const { return {}; }
std::string Item::description() const { return {}; }
std::uint64_t Item::id() const { return 0; }
std::uint64_t Item::parentId() const { return 0; }
std::uint64_t Item::oldParentId() const { return 0; }
std::string Item::name() const { return {}; }
std::string Item::path() const { return {}; }
std::uint64_t Item::ownerId() const { return 0; }
std::uint64_t Item::driveId() const { return 0; }
std::string Item::username() const { return {}; }
bool Item::idLoaded() const { return false; }
bool Item::dataLoaded() const { return false; }
std::uint64_t Item::created() const { return 0; }
std::uint64_t Item::updated() const { return 0; }
std::uint64_t Item::deleted() const { return 0; }
// Zero matches no enumerator, which is legal because the enum fixes its underlying type; a switch
// over the named types therefore needs a path for it.
ItemType Item::type() const { return ItemType{0}; }
bool Item::hasPublished() const { return false; }
std::shared_ptr<Publish> Item::getPublished() const { return {}; }
bool Item::hasSubscribe() const { return false; }
std::shared_ptr<Subscribe> Item::getSubscribe() const { return {}; }
// Both a < b and b < a are false, so a std::set ordered by this would treat two items as
// equivalent and keep just the first.
bool Item::operator<(const Item&) const { return false; }
Item::AclMap Item::ACLMap() const { return {}; }

}  // namespace VTN
