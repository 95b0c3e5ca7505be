/*
 * Covers how folders are ordered and what a named folder starts with. Folder::sort picks title or
 * updated from a key string and falls back to ascending names for other keys. The parameterized
 * test sorts the same three folders for each table row and compares the joined names, while plain
 * tests check the comparison itself.
 */
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/Folder.h"

namespace {

using NIMB::Folder;

Folder folder(const std::string& name, std::uint64_t updated) {
    Folder f(name);
    f.updated = updated;
    return f;
}

// Names in lower and upper case; `updated` deliberately disagrees with the name order.
std::vector<Folder> sample() {
    return {folder("b", 1), folder("A", 3), folder("c", 2)};
}

// Joins the names so that an order can be compared as one string, such as "Abc".
std::string names(const std::vector<Folder>& folders) {
    std::string joined;
    for (const Folder& f : folders) joined += f.name;
    return joined;
}

struct SortCase {
    const char* name;
    const char* key;
    bool ascending;
    const char* expected;
};

// GoogleTest finds this by argument lookup and shows the row's name in its messages.
void PrintTo(const SortCase& c, std::ostream* out) { *out << c.name; }

// With b=1, A=3 and c=2, ascending updated gives "bcA", which no name order could produce.
const SortCase kSortCases[] = {
    {"TitleAscending", "title", true, "Abc"},
    {"TitleDescending", "title", false, "cbA"},
    {"UpdatedAscending", "updated", true, "bcA"},
    {"UpdatedDescending", "updated", false, "Acb"},
    // Any other key sorts by name ascending, whatever the flag.
    {"NameKeyDescending", "name", false, "Abc"},
    {"UnknownKeyDescending", "size", false, "Abc"},
    {"EmptyKeyDescending", "", false, "Abc"},
    {"KeyCaseMatters", "Title", false, "Abc"},
};

class FolderSortTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(FolderSortTest, OrdersByKeyAndDirection) {
    std::vector<Folder> folders = sample();
    Folder::sort(folders, GetParam().key, GetParam().ascending);
    EXPECT_EQ(names(folders), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, FolderSortTest, ::testing::ValuesIn(kSortCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Compared as signed characters, the bytes of a-umlaut would be negative and sort before "z".
TEST(Folder, NameOrderUsesLowerNameOnlyInUnsignedByteOrder) {
    Folder ascii("z");
    Folder utf8("\xc3\xa4");  // a-umlaut: bytes above 0x7f sort after ASCII
    EXPECT_TRUE(Folder::compareName(ascii, utf8));
    EXPECT_TRUE(ascii < utf8);
    EXPECT_TRUE(utf8 > ascii);

    Folder renamed("b");
    renamed.name = "A";  // lowerName stays "b"
    // Holds only through lowerName, as "a" is before "b"; by name, "A" would come before "a".
    EXPECT_TRUE(Folder::compareName(Folder("a"), renamed));
    EXPECT_FALSE(Folder::compareName(Folder("ab"), Folder("a")));  // shorter first on a tie
}

TEST(Folder, SortLeavesAnEmptyListAlone) {
    std::vector<Folder> none;
    Folder::sort(none, "title", true);
    EXPECT_TRUE(none.empty());
}

TEST(Folder, NamedConstructionFillsFolderName) {
    const Folder f("Projects");
    EXPECT_EQ(f.folderName, "Projects");
    EXPECT_EQ(f.lowerName, "projects");
    EXPECT_EQ(f.itemType, NIMB::ItemType::Folder);
}

}  // namespace
