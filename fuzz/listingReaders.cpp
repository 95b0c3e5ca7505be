// The listing readers read in one pass over the parse events; they must agree with reading the
// parsed tree in every record, total, result and exception.
#include "ReaderFuzzing.h"

#include "support/ListingDifference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const std::string difference = vt::testing::ListingDifference::of(reply);
    if (!difference.empty()) {
        std::fprintf(stderr, "%s\n", difference.c_str());
        vt::fuzzing::fail("the one-pass listing reading differs from the tree");
    }
    return 0;
}
