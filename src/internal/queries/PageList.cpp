/*
 * Tracks loaded ranges by growing one recorded page at a time. addPage() asks intercepts() for a
 * page to merge with and appends when there is none, while isPageLoaded() tests the pages singly.
 * Ends are computed only after a check that they fit.
 */
#include "internal/queries/PageList.h"

#include <algorithm>
#include <limits>

namespace VTN {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// offset + count, stopping at the largest offset: a page can then only shrink, never claim
// more than was loaded.
std::uint64_t endOf(std::uint64_t offset, std::uint64_t count) {
    return count > kMax - offset ? kMax : offset + count;
}

bool holds(const PageList::Page& page, std::uint64_t offset) {
    // The first comparison keeps the subtraction from wrapping. A page with a count of 0 holds no
    // offset.
    return page.first <= offset && offset - page.first < page.second;
}

}  // namespace

std::int64_t PageList::intercepts(std::uint64_t offset, std::uint64_t count,
                                  std::uint64_t& pageOffset, std::uint64_t& pageCount) const {
    const bool endsInRange = count <= kMax - offset;
    for (std::size_t i = 0; i < _pages.size(); ++i) {
        const Page& page = _pages[i];
        if (holds(page, offset) || (endsInRange && page.first == offset + count)) {
            pageOffset = page.first;
            pageCount = page.second;
            return static_cast<std::int64_t>(i);
        }
    }
    return -1;
}

void PageList::addPage(std::uint64_t offset, std::uint64_t count) {
    std::uint64_t pageOffset = 0;
    std::uint64_t pageCount = 0;
    const std::int64_t index = intercepts(offset, count, pageOffset, pageCount);
    if (index < 0) {
        _pages.emplace_back(offset, count);
        return;
    }
    const std::uint64_t first = std::min(offset, pageOffset);
    const std::uint64_t end = std::max(endOf(offset, count), endOf(pageOffset, pageCount));
    // Adding (5, 10) to page (0, 10) gives first 0 and end 15, so (0, 15). Only this page changes;
    // others that the union now touches stay separate entries.
    _pages[static_cast<std::size_t>(index)] = Page(first, end - first);
}

bool PageList::isPageLoaded(std::uint64_t offset, std::uint64_t count) const {
    return std::any_of(_pages.begin(), _pages.end(), [&](const Page& page) {
        // Page (0, 10) has 6 entries left from offset 4, so a count of 6 is covered and 7 is not.
        return holds(page, offset) && count <= page.second - (offset - page.first);
    });
}

}  // namespace VTN
