/*
 * Exercises a listing filter: it is filled from a public filter or by setters, its query text is
 * split into signed key and value terms, and the outcome is compared with other filters or applied
 * to items. Setting the query is what fills the terms, so a match made afterwards judges
 * container, kind, deletion and terms together. The tables of cases use a new filter for each
 * case, so no case sees the state of another.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/items/ContainerInternal.h"
#include "internal/queries/FilterInternal.h"
#include "internal/items/ObjectInternal.h"

namespace {

using VTN::FilterInternal;
using VTN::FilterOrder;

TEST(FilterInternal, BuiltFromAFilterItTakesThePagingTheOrderAndTheTerms) {
    VTN::Filter filter;
    filter.setQuery(R"(+kind:"invoice")");
    filter.setOffset(40);
    filter.setCount(20);
    filter.setAscending(false);
    filter.setDeleted(true);
    filter.setContainerFirst(false);
    filter.setByPassCache(true);
    filter.setDataType(4);
    filter.setItemOrder(FilterOrder::Updated);

    FilterInternal internal(filter);
    EXPECT_EQ(internal.getQuery(), R"(+kind:"invoice")");
    // Without its terms the filter would take every item as matching its text.
    ASSERT_EQ(internal.getTerms().size(), 1u);
    EXPECT_EQ(internal.getTerms().front().key, "kind");
    EXPECT_EQ(internal.getOffset(), 40u);
    EXPECT_EQ(internal.getCount(), 20u);
    EXPECT_FALSE(internal.getAscending());
    EXPECT_TRUE(internal.getDeleted());
    EXPECT_FALSE(internal.getContainerFirst());
    EXPECT_TRUE(internal.getByPassCache());
    EXPECT_EQ(internal.getDataType(), 4);
    EXPECT_EQ(internal.getOrder(), "updated");
    EXPECT_FALSE(internal.isJoinedResult());
    EXPECT_EQ(internal.container(), nullptr);

    // Setting the same query again must replace the terms; if they were appended, the count would
    // be 2.
    internal.setQuery(internal.getQuery());
    EXPECT_EQ(internal.getTerms().size(), 1u);
    // A filter without an order gives the title order.
    EXPECT_EQ(FilterInternal(VTN::Filter()).getOrder(), "title");
}

TEST(FilterInternal, OrdersByNameFallBackToTitle) {
    const struct {
        std::string name;
        std::string stored;
    } cases[] = {{"name", "title"}, {"title", "title"}, {"updated", "updated"},
                 {"relevance", "title"}, {"", "title"}};
    for (const auto& c : cases) {
        FilterInternal filter;
        // Starting from "updated" shows that an unknown name overwrites the order: "relevance"
        // leaves "title", not the earlier value.
        filter.order("updated");
        filter.order(c.name);
        EXPECT_EQ(filter.order(), c.stored) << c.name;
    }
    FilterInternal filter;
    filter.setOrder(FilterOrder::Updated);
    EXPECT_EQ(filter.getOrder(), "updated");
    // Length is accepted as an id, yet its name is not kept by this filter, so it falls back to
    // title. The value 0 below has no name to look up and throws instead.
    filter.setOrder(FilterOrder::Length);
    EXPECT_EQ(filter.getOrder(), "title");
    EXPECT_THROW(filter.setOrder(static_cast<FilterOrder>(0)), std::out_of_range);
}

TEST(FilterInternal, DataTypesAreListedContainersFirstAndTagsBeforeUnapplicable) {
    // The mask is split into its bits in a fixed order, not by size: 28 = 16 + 8 + 4 gives 8, 4,
    // 16. Bit 1 gives way to 16, so 17 = 16 + 1 lists just 16, while 13 = 8 + 4 + 1 keeps it at
    // the end.
    const struct {
        std::int32_t mask;
        std::vector<std::int32_t> types;
    } cases[] = {{12, {8, 4}}, {13, {8, 4, 1}}, {17, {16}}, {1, {1}}, {0, {}}, {28, {8, 4, 16}}};
    for (const auto& c : cases) {
        FilterInternal filter;
        filter.setDataType(c.mask);
        EXPECT_EQ(filter.getDataTypes(), c.types) << c.mask;
    }
}

TEST(FilterInternal, EqualListingsIgnorePagingButNotTheOrderOfTheirContainers) {
    FilterInternal base;
    base.setDataId(std::vector<std::uint64_t>{3, 4});
    base.setQuery(R"(+k:"v")");
    const struct {
        const char* label;
        void (*change)(FilterInternal&);
        bool equal;
    } cases[] = {
        {"other page", [](FilterInternal& f) { f.setOffset(1000); f.setCount(5); }, true},
        {"other user, group, url, tags",
         [](FilterInternal& f) {
             // Several fields change at once and the filters must still be equal, so each of them
             // has to be left out of the comparison.
             f.setUserId(9);
             f.setGroup("g");
             f.setUrl("u");
             f.setTagLabels({{"a", "b"}});
             f.setContainerFirst(false);
             f.setByPassCache(true);
         },
         true},
        {"data ids in another order",
         [](FilterInternal& f) { f.setDataId(std::vector<std::uint64_t>{4, 3}); }, false},
        {"one more data id", [](FilterInternal& f) { f.setDataId(4); }, false},
        {"other kinds", [](FilterInternal& f) { f.setDataType(4); }, false},
        {"other path", [](FilterInternal& f) { f.setPath("/a"); }, false},
        {"other query", [](FilterInternal& f) { f.setQuery(R"(+k:"w")"); }, false},
        {"other order", [](FilterInternal& f) { f.order("updated"); }, false},
        {"other direction", [](FilterInternal& f) { f.setAscending(false); }, false},
        {"deleted too", [](FilterInternal& f) { f.setDeleted(true); }, false},
        // A search of a text and a query of it are answered differently.
        {"a search", [](FilterInternal& f) { f.isSearch = true; }, false},
    };
    for (const auto& c : cases) {
        FilterInternal other(base);
        c.change(other);
        EXPECT_EQ(base.equals(other), c.equal) << c.label;
        // Equality must give the same answer from either side.
        EXPECT_EQ(other.equals(base), c.equal) << c.label;
    }
}

// The listing of container 3: which items belong in it.
TEST(FilterInternal, ItemsMatchByContainerKindDeletionAndSignedTerms) {
    auto object = [](std::uint64_t parent, std::string kind) {
        auto made = std::make_shared<VTN::ObjectInternal>(nullptr);
        made->type(VTN::ItemType::Object);
        made->parentId(parent);
        // An empty kind leaves the key out altogether, which is what the "no such key" case needs:
        // a minus term wants the key present with another value.
        if (!kind.empty()) {
            made->addKeyValue("kind", kind, true);
        }
        return made;
    };
    auto container = std::make_shared<VTN::ContainerInternal>(nullptr);
    container->type(VTN::ItemType::Container);
    container->parentId(3);
    auto deleted = object(3, "invoice");
    // It lies in container 3 like the accepted items, so its refusal comes from the deletion
    // alone; deletedWanted lets it in.
    deleted->deleted(1700000000);

    const struct {
        const char* label;
        // A plus term holds when the item's value contains the wanted text, so "invoices" passes
        // for "invoice" and "paid" does not. A term without a sign or with an empty key does not
        // hold even for an item whose value fits.
        std::string query;
        bool deletedWanted;
        std::shared_ptr<VTN::Item> item;
        bool matches;
    } cases[] = {
        {"no terms", "", false, object(3, ""), true},
        {"other container", "", false, object(4, ""), false},
        {"container without terms", "", false, container, true},
        {"plus: value equal", R"(+kind:"invoice")", false, object(3, "invoice"), true},
        {"plus: value contained", R"(+kind:"invoice")", false, object(3, "invoices"), true},
        {"plus: value absent", R"(+kind:"invoice")", false, object(3, "paid"), false},
        {"plus: a container", R"(+kind:"invoice")", false, container, false},
        {"minus: other value", R"(-kind:"invoice")", false, object(3, "paid"), true},
        {"minus: no such key", R"(-kind:"invoice")", false, object(3, ""), false},
        {"no sign never holds", R"(kind:"invoice")", false, object(3, "invoice"), false},
        {"empty key", R"(+:"invoice")", false, object(3, "invoice"), false},
        {"deleted, not wanted", "", false, deleted, false},
        {"deleted, wanted", "", true, deleted, true},
    };
    for (const auto& c : cases) {
        FilterInternal filter;
        filter.setDataId(3);
        filter.setQuery(c.query);
        filter.setDeleted(c.deletedWanted);
        EXPECT_EQ(filter.matchesQuery(*c.item), c.matches) << c.label;
    }
    // Without container ids a filter matches no container, not even 0.
    EXPECT_FALSE(FilterInternal().matchesDataId(0));
    FilterInternal objectsOnly;
    objectsOnly.setDataId(3);
    objectsOnly.setDataType(4);
    EXPECT_FALSE(objectsOnly.matchesQuery(*container));
    // This form takes the container, the kind and whether the item is deleted. 3 and 4 fit; the
    // deleted item on the next line is refused because the filter did not ask for deleted ones.
    EXPECT_TRUE(objectsOnly.matchesQuery(3, 4, false));
    EXPECT_FALSE(objectsOnly.matchesQuery(3, 4, true));
}

}  // namespace
