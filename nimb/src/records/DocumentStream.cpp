/*
 * Both constructors give streams the type Unapplicable, whose bit differs from Document's; the
 * named one fills lowerName too.
 */
#include "records/DocumentStream.h"

#include <utility>

namespace NIMB {

DocumentStream::DocumentStream() : BXData(ItemType::Unapplicable) {}

DocumentStream::DocumentStream(std::string stream)
    : BXData(std::move(stream), ItemType::Unapplicable) {}

DocumentStream::~DocumentStream() = default;

}  // namespace NIMB
