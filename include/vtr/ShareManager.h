#pragma once

#include <memory>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/QueryResult.h"
#include "vtr/delegate/SharingDelegates.h"
#include "vtr/util/Optional.h"

namespace VTN {
class ShareManager;
}  // namespace VTN

namespace vtr {

// The session's share lists: what others shared with the user and what the user shared.
// Sharing a single item is an operation of the item's own handle.
//
//     vtr::QueryResult mine = session.shareManager().listMyShares();      // waits; throws
//
// Each list exists in three forms: with a delegate (returns at once; the delegate is told on
// an operation thread), throwing (waits; throws ListSharesDelegate::Exception) and
// error-returning (waits; fills the ErrorInfo and returns an empty Optional). The lists'
// total count is 0 whatever they hold.
//
// Made by vtr::Vantrel::shareManager() around the session's own manager, which it does not
// own and does not keep alive: once the session has ended, each list sends nothing and
// reports "Session has ended" before it returns. A value handle: copies share one
// implementation. Any use of an empty handle other than operator bool, copy, assignment and
// destruction throws std::logic_error; a null delegate std::invalid_argument.
//
// Thread safety: safe for concurrent use.
class VTR_EXPORT ShareManager {
public:
    class Impl;

    using ListSharesDelegatePtr = std::shared_ptr<delegate::ListSharesDelegate>;
    using ListSharesError = delegate::ListSharesDelegate::ErrorInfo;

    explicit ShareManager(VTN::ShareManager& manager);
    // The empty handle.
    explicit ShareManager(DefaultCtor);

    explicit operator bool() const;

    VTN::ShareManager& getVtnPeer() const;

    // Shares other users made available to this user.
    void listAvailableShares(ListSharesDelegatePtr delegate);
    QueryResult listAvailableShares();
    util::Optional<QueryResult> listAvailableShares(ListSharesError& error);

    // Shares this user made.
    void listMyShares(ListSharesDelegatePtr delegate);
    delegate::ListSharesDelegate::Success listMyShares();
    util::Optional<QueryResult> listMyShares(ListSharesError& error);

private:
    Impl& impl() const;

    std::shared_ptr<Impl> pImpl;
};

}  // namespace vtr
