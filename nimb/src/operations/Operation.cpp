#include "operations/Operation.h"

namespace NIMB {

Operation::Operation(std::uint64_t id) : id_(id) {}

Operation::Operation(std::uint64_t id, std::uint64_t userId) : id_(id), userId_(userId) {}

Operation::~Operation() = default;

void Operation::execute() {}

std::string Operation::name() const { return std::to_string(id_); }

std::vector<std::uint64_t> Operation::listedFolderIds() const { return {}; }

std::uint64_t Operation::documentSourceFolderId() const { return 0; }

}  // namespace NIMB
