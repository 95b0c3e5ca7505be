#pragma once

#include <cstdint>
#include <string>

namespace vt::testing {

// The seeds a seeded test runs, read from the environment under the test's own prefix:
// `<prefix>_SEEDS` of them, from `<prefix>_FIRST_SEED` (1 unless set). Without
// `<prefix>_SEEDS` a plain build runs `plain` seeds and a sanitizer build `sanitized`: every
// seed draws its calls from the same mix, so the first few run the code a sanitizer watches
// and the later ones add only the rarer orders of events, which the plain build's full count
// judges as well. Set `<prefix>_SEEDS` for a long run in either build; a failure names its seed
// with describe(), which says how to run that seed alone.
//
//     const vt::testing::SeedRange seeds("VT_CACHE_QUERY", 3, 1);
//     for (std::uint32_t seed = seeds.first(); seed < seeds.end(); ++seed) {
//         SCOPED_TRACE(seeds.describe(seed));
//
// A value that is no positive number reads as unset (a first seed may be 0).
class SeedRange {
public:
    SeedRange(std::string prefix, std::uint32_t plain, std::uint32_t sanitized);

    std::uint32_t first() const { return first_; }
    std::uint32_t count() const { return count_; }
    std::uint32_t end() const { return first_ + count_; }
    // "seed 5 (VT_X_FIRST_SEED=5 VT_X_SEEDS=1 replays it)"
    std::string describe(std::uint32_t seed) const;
    // "VT_X_FIRST_SEED=5 VT_X_SEEDS=1"
    std::string replay(std::uint32_t seed) const;

private:
    std::string prefix_;
    std::uint32_t first_ = 1;
    std::uint32_t count_ = 0;
};

}  // namespace vt::testing
