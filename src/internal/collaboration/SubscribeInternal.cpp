/*
 * Fills a subscription record from one favourite and the web share inside it, by copying, so the
 * favourite stays whole for its caller.
 */
#include "internal/collaboration/SubscribeInternal.h"

namespace VTN {

// Favourite 7 on web share 40 gives subscribe id 7 and publish id 40.
SubscribeInternal::SubscribeInternal(NIMB::Favorite& favorite, ObjectUpdater*)
    : subscribeId_(favorite.id),
      publishId_(favorite.webShare.id),
      date_(favorite.created),
      title_(favorite.favoriteName),
      description_(favorite.description),
      password_(favorite.password),
      security_(favorite.access),
      privacy_(favorite.webShare.visibility),
      owner_(favorite.webShare.userId) {}

SubscribeInternal::SubscribeInternal(NIMB::Document, ObjectUpdater*) {}

SubscribeInternal::SubscribeInternal(NIMB::Folder, ObjectUpdater*) {}

SubscribeInternal::~SubscribeInternal() = default;

}  // namespace VTN
