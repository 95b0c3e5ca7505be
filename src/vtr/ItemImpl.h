#pragma once

#include <memory>
#include <string>

#include "services/AclScope.h"
#include "vtr/AclMap.h"
#include "vtr/Item.h"
#include "vtr/detail/Preconditions.h"

namespace vtr {

// The implementation behind every item handle, and the base of the container's and the
// object's: it holds the internal item and names it in failure texts. Always made with
// std::make_shared, so that an operation can keep its own implementation alive.
//
// Thread safety: the pointer is set once, at construction; reads go to the internal item,
// which locks itself.
class Item::Impl : public std::enable_shared_from_this<Item::Impl> {
public:
    explicit Impl(std::shared_ptr<VTN::Item> peer) : vtnPeerPtr(std::move(peer)) {}
    virtual ~Impl();

    // The internal item; throws std::logic_error when there is none.
    const std::shared_ptr<VTN::Item>& peerPtr() const {
        detail::requireHandle(static_cast<bool>(vtnPeerPtr), "vtr::Item", "vtnPeerPtr");
        return vtnPeerPtr;
    }

    // The item as failure texts name it, read now: its name, then its id in parentheses,
    // "docs(42)".
    std::string nameId() const;

    // Access lists between the public and the internal form: same keys, same numbers.
    static AclMap transformVtnAclMap(NIMB::AclMap map);
    static NIMB::AclMap transformVtrAclMap(AclMap map);

    std::shared_ptr<VTN::Item> vtnPeerPtr;
};

template <typename ImplT>
ImplT& Item::castImpl() const {
    detail::requireHandle(static_cast<bool>(pImpl), "vtr::Item", "pImpl");
    return dynamic_cast<ImplT&>(*pImpl);
}

}  // namespace vtr
