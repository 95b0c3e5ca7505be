#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "internal/model/ShareEventProtocol.h"
#include "vtr/ItemImpl.h"
#include "vtr/delegate/Error.h"
#include "vtr/delegate/SharingDelegates.h"
#include "vtr/detail/AdapterCore.h"
#include "vtr/util/Context.h"

namespace vtr::detail {

// The share manager's report that answers an operation. Each comes in a container's and an
// object's kind; an adapter passes on only the one its operation awaits.
enum class ShareAnswer {
    ContainerAclSet,
    ObjectAclSet,
    ContainerAclRead,
    ObjectAclRead,
    ContainerShared,
    ObjectShared,
    ContainerUnShared,
    ObjectUnShared,
};

// The adapter of every access-list and share operation of the item handles: the share
// manager's reports to the caller's delegate of interface D (AclDelegate, ShareDelegate or
// UnShareDelegate). One operation is one row:
//
//     auto adapter = std::make_shared<ShareAdapter<delegate::AclDelegate>>(
//         ShareAnswer::ObjectAclRead, std::move(delegate), std::move(context));
//     peer->getACL(adapter);
//
// Access lists arrive in the internal form and reach the delegate converted entry by entry;
// access-list errors go to AclDelegate, share errors to the other two. An error's leading
// item kind is the internal layer's own and is not passed on. Reports once (AdapterCore).
//
// Thread safety: as AdapterCore; reports come on operation threads, refusals on the caller's.
template <typename D>
class ShareAdapter final : public VTN::ShareEventProtocol {
public:
    ShareAdapter(ShareAnswer awaited, std::shared_ptr<D> delegate, util::Context context)
        : awaited_(awaited), core_(std::move(delegate), std::move(context)) {}

    void onContainerACLAdded(NIMB::AclMap acl) override {
        passAcl(ShareAnswer::ContainerAclSet, std::move(acl));
    }
    void onObjectACLAdded(NIMB::AclMap acl) override {
        passAcl(ShareAnswer::ObjectAclSet, std::move(acl));
    }
    void onContainerAclLoaded(NIMB::AclMap acl) override {
        passAcl(ShareAnswer::ContainerAclRead, std::move(acl));
    }
    void onObjectAclLoaded(NIMB::AclMap acl) override {
        passAcl(ShareAnswer::ObjectAclRead, std::move(acl));
    }
    void onContainerShared(std::uint64_t shareId) override {
        passShare(ShareAnswer::ContainerShared, shareId);
    }
    void onObjectShared(std::uint64_t shareId) override {
        passShare(ShareAnswer::ObjectShared, shareId);
    }
    void onContainerUnShared(std::string text) override {
        passUnShare(ShareAnswer::ContainerUnShared, std::move(text));
    }
    void onObjectUnShared(std::string text) override {
        passUnShare(ShareAnswer::ObjectUnShared, std::move(text));
    }
    void onACLError(std::int32_t, std::uint32_t code, std::string reason,
                    std::string message) override {
        if constexpr (kAcl) fail(code, std::move(reason), std::move(message));
    }
    void onShareError(std::int32_t, std::uint32_t code, std::string reason,
                      std::string message) override {
        if constexpr (!kAcl) fail(code, std::move(reason), std::move(message));
    }

private:
    static constexpr bool kAcl = std::is_same_v<D, delegate::AclDelegate>;

    void passAcl(ShareAnswer answer, NIMB::AclMap acl) {
        if constexpr (kAcl) {
            if (answer == awaited_) core_.succeed(Item::Impl::transformVtnAclMap(std::move(acl)));
        }
    }
    void passShare(ShareAnswer answer, std::uint64_t shareId) {
        if constexpr (std::is_same_v<D, delegate::ShareDelegate>) {
            if (answer == awaited_) core_.succeed(ShareId(shareId));
        }
    }
    void passUnShare(ShareAnswer answer, std::string text) {
        if constexpr (std::is_same_v<D, delegate::UnShareDelegate>) {
            if (answer == awaited_) core_.succeed(std::move(text));
        }
    }
    void fail(std::uint32_t code, std::string reason, std::string message) {
        core_.fail(delegate::Error(code, std::move(reason), std::move(message)));
    }

    const ShareAnswer awaited_;
    AdapterCore<D> core_;
};

}  // namespace vtr::detail
