/*
 * Defines the defaulted destructors of the delegates for access lists, sharing, publishing and
 * subscriptions. Being out of line, they are compiled here once, not in each includer.
 */
#include "vtr/delegate/SharingDelegates.h"

namespace vtr::delegate {

AclDelegate::~AclDelegate() = default;
ShareDelegate::~ShareDelegate() = default;
UnShareDelegate::~UnShareDelegate() = default;
PublishDelegate::~PublishDelegate() = default;
UnPublishDelegate::~UnPublishDelegate() = default;
UnSubscribeDelegate::~UnSubscribeDelegate() = default;
ListSharesDelegate::~ListSharesDelegate() = default;
GetSubscriptionsDelegate::~GetSubscriptionsDelegate() = default;
SubscribeDelegate::~SubscribeDelegate() = default;

}  // namespace vtr::delegate
