/*
 * Checks a list of loaded offset ranges. A new range either extends the first recorded page it
 * meets or becomes a page of its own at the end of the list, and two queries then report the met
 * page or whether a single page covers a range. Pages keep the order in which they were added, so
 * a reported index follows that order and not the offsets.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "internal/queries/PageList.h"

namespace {

using Page = VTN::PageList::Page;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(PageList, EmptyListMeetsNothingAndWritesNothing) {
    const VTN::PageList list;
    std::uint64_t pageOffset = 77;
    std::uint64_t pageCount = 88;
    EXPECT_EQ(list.intercepts(0, 10, pageOffset, pageCount), -1);
    EXPECT_EQ(pageOffset, 77u);
    EXPECT_EQ(pageCount, 88u);
    EXPECT_FALSE(list.isPageLoaded(0, 0));
    EXPECT_TRUE(list.pages().empty());
}

TEST(PageList, AddedRangesBecomePages) {
    struct Case {
        const char* what;
        // A range meets a page when it starts inside it or ends exactly at its start. 550 to 650
        // starts inside 500 to 600, the first page in the list, which grows to 500 to 650, count
        // 150; the page 0 to 2000 covers it too but is not reached.
        std::vector<Page> added;
        std::vector<Page> recorded;
    };
    const Case cases[] = {
        {"one page", {{0, 25}}, {{0, 25}}},
        {"the same page twice", {{0, 1000}, {0, 1000}}, {{0, 1000}}},
        {"page after page", {{0, 1000}, {1000, 1000}, {2000, 1000}},
         {{0, 1000}, {1000, 1000}, {2000, 1000}}},
        {"a range inside a page", {{0, 1000}, {200, 100}}, {{0, 1000}}},
        {"a range running past a page", {{0, 1000}, {500, 1000}}, {{0, 1500}}},
        {"a range ending where a page starts", {{1000, 1000}, {0, 1000}}, {{0, 2000}}},
        // Merging these would claim 500..2000, which nobody loaded.
        {"a range well before a page", {{2000, 1000}, {0, 500}}, {{2000, 1000}, {0, 500}}},
        {"a range overlapping a page's start", {{500, 500}, {0, 1000}}, {{500, 500}, {0, 1000}}},
        {"the first met page takes the range", {{500, 100}, {0, 2000}, {550, 100}},
         {{500, 150}, {0, 2000}}},
        {"ranges at the top of the offsets", {{kMax - 5, 5}, {kMax - 10, 5}}, {{kMax - 10, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VTN::PageList list;
        for (const Page& page : c.added) list.addPage(page.first, page.second);
        EXPECT_EQ(list.pages(), c.recorded);
    }
}

TEST(PageList, InterceptsReportsTheMetPage) {
    VTN::PageList list;
    list.addPage(2000, 1000);
    list.addPage(0, 1000);
    std::uint64_t pageOffset = 0;
    std::uint64_t pageCount = 0;
    EXPECT_EQ(list.intercepts(500, 10, pageOffset, pageCount), 1);
    EXPECT_EQ(pageOffset, 0u);
    EXPECT_EQ(pageCount, 1000u);
    // 1500 + 500 ends at 2000, where the first page of the list starts, and that counts as met. In
    // the last check 1000 is just past the page that holds 0 to 999, so nothing is met.
    EXPECT_EQ(list.intercepts(1500, 500, pageOffset, pageCount), 0);
    EXPECT_EQ(pageOffset, 2000u);
    EXPECT_EQ(pageCount, 1000u);
    EXPECT_EQ(list.intercepts(1000, 10, pageOffset, pageCount), -1);
}

TEST(PageList, LoadedOnlyWhenOnePageCoversTheRange) {
    struct Case {
        const char* what;
        std::vector<Page> pages;
        // kMax - 3 + 10 wraps to 6 in 64 bits, which would seem to lie below the page end kMax.
        // Two adjacent pages do not add up either: 500 to 1500 needs one page that holds it whole.
        std::uint64_t offset;
        std::uint64_t count;
        bool loaded;
    };
    const Case cases[] = {
        {"whole page", {{0, 1000}}, 0, 1000, true},
        {"second half", {{0, 1000}}, 500, 500, true},
        {"running past the end", {{0, 1000}}, 500, 1000, false},
        {"next page", {{0, 1000}}, 1000, 1000, false},
        {"two adjacent pages together", {{0, 1000}, {1000, 1000}}, 500, 1000, false},
        {"nothing of an empty range past the end", {{0, 1000}}, 1000, 0, false},
        {"32-bit sum would wrap", {{4294967290, 5}}, 4294967290, 10, false},
        {"64-bit sum would wrap", {{kMax - 5, 5}}, kMax - 3, 10, false},
        {"inside the top page", {{kMax - 5, 5}}, kMax - 3, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VTN::PageList list;
        for (const Page& page : c.pages) list.addPage(page.first, page.second);
        EXPECT_EQ(list.isPageLoaded(c.offset, c.count), c.loaded);
    }
}

}  // namespace
