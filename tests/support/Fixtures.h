#pragma once

#include <string>

namespace vt {
namespace testing {

// Reads tests/fixtures/<relativePath> whole, bytes unchanged (a fixture may end without a
// line feed on purpose). Throws std::runtime_error naming the path when it cannot be read, so
// a missing fixture fails the test that needs it rather than feeding it an empty reply.
std::string loadFixture(const std::string& relativePath);

}  // namespace testing
}  // namespace vt
