#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace VTN {

// The ranges of a paged result that have been loaded, each an (offset, count) page, in the
// order they were recorded. Every recorded page lies inside what has really been loaded, so
// "is this range loaded?" never says yes for something that was not.
//
// Callers synchronise: a plain value, guarded (if at all) by the result that holds it.
class PageList {
public:
    using Page = std::pair<std::uint64_t, std::uint64_t>;  // (offset, count)

    // The first recorded page that the range [offset, offset + count) meets: one that holds
    // the offset, or one that starts exactly where the range ends. Writes that page and
    // returns its index, or returns -1 and writes nothing.
    //
    // A page further on is not met: merging it would claim the gap between the two.
    std::int64_t intercepts(std::uint64_t offset, std::uint64_t count,
                            std::uint64_t& pageOffset, std::uint64_t& pageCount) const;

    // Records a loaded range: the page it meets becomes the union of the two, which is one
    // contiguous loaded range; a range that meets no page is appended.
    void addPage(std::uint64_t offset, std::uint64_t count);

    // True when one recorded page covers the whole range; two pages that only together cover
    // it do not count. Computed without overflow, so a range near the top of the id space
    // cannot wrap around and look loaded.
    bool isPageLoaded(std::uint64_t offset, std::uint64_t count) const;

    const std::vector<Page>& pages() const { return _pages; }

private:
    std::vector<Page> _pages;
};

}  // namespace VTN
