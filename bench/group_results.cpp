// Filling a group search result from a large answer that repeats some groups: one
// addGroup per group, each looking through every slot for the id (the quadratic way), against
// addGroups, which keeps an index of the ids. Prints figures; there is no pass or fail.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Timing.h"
#include "internal/model/Group.h"
#include "internal/queries/GroupQueryResultInternal.h"

namespace {

class BenchGroup : public VTN::Group {
public:
    explicit BenchGroup(std::uint64_t id) : _id(id) {}
    std::uint64_t id() const override { return _id; }
    std::string name() const override { return "group"; }

private:
    std::uint64_t _id;
};

// `count` groups in which every fifth one repeats an id seen before.
std::vector<std::shared_ptr<VTN::Group>> answer(std::size_t count) {
    std::vector<std::shared_ptr<VTN::Group>> groups;
    groups.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t id = (i % 5 == 4) ? i - 3 : i + 1;  // the id of group i - 4
        groups.push_back(std::make_shared<BenchGroup>(id));
    }
    return groups;
}

double fillMs(const std::vector<std::shared_ptr<VTN::Group>>& groups, bool indexed,
              std::uint64_t& slots) {
    return vt::bench::best([&] {
        VTN::GroupQueryResultInternal result;
        const double seconds = vt::bench::seconds([&] {
            if (indexed) {
                result.addGroups(0, groups);
            } else {
                for (const auto& group : groups) result.addGroup(group, false);
            }
        });
        slots = result.GroupsLoaded();
        return seconds * 1000;
    });
}

}  // namespace

int main() {
    for (std::size_t count : {10000u, 50000u}) {
        const auto groups = answer(count);
        std::uint64_t slotsBefore = 0;
        std::uint64_t slotsAfter = 0;
        const double before = fillMs(groups, false, slotsBefore);
        const double after = fillMs(groups, true, slotsAfter);
        std::printf("%6zu groups: one addGroup each %10.2f ms, addGroups %8.2f ms, slots %llu / %llu\n",
                    count, before, after, static_cast<unsigned long long>(slotsBefore),
                    static_cast<unsigned long long>(slotsAfter));
        if (slotsBefore != slotsAfter) {
            std::printf("the two fills disagree\n");
            return 1;
        }
        std::printf("bench-result group_results.fill_%zu_before_ms %.2f\n", count, before);
        std::printf("bench-result group_results.fill_%zu_after_ms %.2f\n", count, after);
    }
    return 0;
}
