/*
 * Turns a fixture's path below VT_FIXTURES_DIR into the file's bytes, throwing when the file
 * cannot be opened.
 */
#include "support/Fixtures.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vt {
namespace testing {

std::string loadFixture(const std::string& relativePath) {
    const std::string path = std::string(VT_FIXTURES_DIR) + "/" + relativePath;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open fixture " + path);
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw std::runtime_error("cannot read fixture " + path);
    }
    return content;
}

}  // namespace testing
}  // namespace vt
