/*
 * Defines the group filter's constructor and destructor; starting values come from the member
 * initialisers.
 */
#include "records/GroupFilter.h"

namespace NIMB {

GroupFilter::GroupFilter() = default;

GroupFilter::~GroupFilter() = default;

}  // namespace NIMB
