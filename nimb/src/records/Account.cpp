/*
 * Defines the account's default constructor and destructor; itemType stays ItemType::Unknown.
 */
#include "records/Account.h"

namespace NIMB {

Account::Account() = default;

Account::~Account() = default;

}  // namespace NIMB
