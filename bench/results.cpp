// Filling one live query result page by page: every item of an answer is checked against the
// listing before it is added, so without an index the cost per item grows with the listing.
// Adds N distinct items in pages of 1,000, then the same pages again (all skipped), against
// appending the same pointers to a plain vector. Times are the thread's processor time, so a
// busy machine does not inflate them. Prints figures; there is no pass or fail.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "Timing.h"
#include "internal/items/ObjectInternal.h"
#include "internal/queries/QueryResultInternal.h"

namespace {

using vt::bench::cpuSeconds;

constexpr std::size_t kPage = 1000;


std::vector<std::shared_ptr<VTN::Item>> items(std::size_t count) {
    std::vector<std::shared_ptr<VTN::Item>> made;
    made.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto object = std::make_shared<VTN::ObjectInternal>(nullptr);
        object->type(VTN::ItemType::Object);
        object->id(i + 1);
        object->idLoaded(true);
        made.push_back(std::move(object));
    }
    return made;
}

std::vector<std::vector<std::shared_ptr<VTN::Item>>> pages(
    const std::vector<std::shared_ptr<VTN::Item>>& all) {
    std::vector<std::vector<std::shared_ptr<VTN::Item>>> split;
    for (std::size_t start = 0; start < all.size(); start += kPage) {
        split.emplace_back(all.begin() + start,
                           all.begin() + std::min(all.size(), start + kPage));
    }
    return split;
}

}  // namespace

int main() {
    for (std::size_t count : {10000u, 50000u}) {
        const auto all = items(count);
        const auto split = pages(all);
        const double added = 2.0 * static_cast<double>(count);
        std::uint64_t loaded = 0;

        const double resultNs = vt::bench::best([&] {
            VTN::QueryResultInternal result;
            const double seconds = cpuSeconds([&] {
                for (int pass = 0; pass < 2; ++pass) {
                    std::uint64_t offset = 0;
                    for (const auto& page : split) {
                        result.addItems(offset, page);
                        offset += page.size();
                    }
                }
            });
            loaded = result.itemsLoaded();
            return seconds * 1e9 / added;
        });
        const double vectorNs = vt::bench::best([&] {
            std::vector<std::shared_ptr<VTN::Item>> plain;
            const double seconds = cpuSeconds([&] {
                for (int pass = 0; pass < 2; ++pass) {
                    for (const auto& page : split) {
                        plain.insert(plain.end(), page.begin(), page.end());
                    }
                }
            });
            return seconds * 1e9 / added;
        });

        std::printf("%6zu items twice: result %8.1f ns per item, plain vector %6.1f ns, items %llu\n",
                    count, resultNs, vectorNs, static_cast<unsigned long long>(loaded));
        if (loaded != count) {
            std::printf("the result kept %llu items instead of %zu\n",
                        static_cast<unsigned long long>(loaded), count);
            return 1;
        }
        std::printf("bench-result results.add_%zu_ns %.1f\n", count, resultNs);
        std::printf("bench-result results.vector_%zu_ns %.1f\n", count, vectorNs);
    }
    return 0;
}
