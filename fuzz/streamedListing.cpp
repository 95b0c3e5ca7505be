// A listing page read as it arrives, in pieces of random sizes, must read as its whole text
// does: the same records, totals and exceptions while the reply is kept, the same outcome once
// it is not, and one entry more than allowed refuses it.
#include "ReaderFuzzing.h"

#include <functional>

#include "support/StreamedListingDifference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const auto seed = static_cast<std::uint32_t>(std::hash<std::string>()(reply));
    const std::string difference = vt::testing::StreamedListingDifference::of(reply, seed);
    if (!difference.empty()) {
        std::fprintf(stderr, "%s\n", difference.c_str());
        vt::fuzzing::fail("the listing read as it arrives differs from its whole text");
    }
    return 0;
}
