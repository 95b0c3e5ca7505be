/*
 * Works out which seeds a test runs from two environment variables, falling back to built-in
 * counts, and prints the settings that repeat one seed. The constructor reads the environment
 * once, so later changes to it don't affect an existing range.
 */
#include "support/SeedRange.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include "support/SanitizerBuild.h"

namespace vt::testing {
namespace {

// The variable as a whole number, none when unset, empty or not a number that fits.
std::optional<std::uint32_t> numberIn(const std::string& name) {
    const char* text = std::getenv(name.c_str());
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // Trailing text such as 12x is refused. A leading minus is checked because strtoull would wrap
    // it, and overflow saturates above the 32-bit limit.
    if (*end != '\0' || *text == '-' || value > 0xffffffffull) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

SeedRange::SeedRange(std::string prefix, std::uint32_t plain, std::uint32_t sanitized)
    : prefix_(std::move(prefix)) {
    first_ = numberIn(prefix_ + "_FIRST_SEED").value_or(1);
    const std::optional<std::uint32_t> asked = numberIn(prefix_ + "_SEEDS");
    // Zero counts as unset here.
    count_ = asked && *asked > 0 ? *asked
                                 : static_cast<std::uint32_t>(roundsUnderSanitizer(
                                       static_cast<int>(plain), static_cast<int>(sanitized)));
}

std::string SeedRange::replay(std::uint32_t seed) const {
    return prefix_ + "_FIRST_SEED=" + std::to_string(seed) + " " + prefix_ + "_SEEDS=1";
}

std::string SeedRange::describe(std::uint32_t seed) const {
    return "seed " + std::to_string(seed) + " (" + replay(seed) + " replays it)";
}

}  // namespace vt::testing
