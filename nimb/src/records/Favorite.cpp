/*
 * Creates favorites with the Container type, the same bit folders carry.
 */
#include "records/Favorite.h"

namespace NIMB {

Favorite::Favorite() : BXData(ItemType::Container) {}

Favorite::~Favorite() = default;

}  // namespace NIMB
