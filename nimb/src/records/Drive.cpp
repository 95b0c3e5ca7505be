/*
 * Defines the drive's default constructor and destructor; itemType stays ItemType::Unknown.
 */
#include "records/Drive.h"

namespace NIMB {

Drive::Drive() = default;

Drive::~Drive() = default;

}  // namespace NIMB
