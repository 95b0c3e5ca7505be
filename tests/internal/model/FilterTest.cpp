/*
 * Pins down what callers may rely on in a VTN::Filter: its defaults, the sort orders it takes, how
 * query text becomes terms, and what copying and moving carry over. Each test builds its own
 * filters, so no state passes between tests. Setters are driven with accepted and refused input,
 * and the getters then show whether the earlier state survived. Refusal takes two forms: an order
 * within the table that is not approved is ignored silently, while one beyond the table throws.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "internal/model/Filter.h"

namespace {

using VTN::Filter;
using VTN::FilterOrder;

// Joins the terms into one string, so a single comparison covers their number, order and parts,
// and a failure prints them all. The bars keep empty parts visible: a value alone gives
// "[||draft]", and no terms give "".
std::string describe(const std::vector<Filter::Term>& terms) {
    std::string text;
    for (const auto& term : terms) {
        text += "[" + term.prefix + "|" + term.key + "|" + term.value + "]";
    }
    return text;
}

TEST(Filter, DefaultsAskForTheFirstThousandObjectsAndContainersInTitleOrder) {
    const Filter filter;
    EXPECT_EQ(filter.getOffset(), 0u);
    EXPECT_EQ(filter.getCount(), 1000u);
    EXPECT_TRUE(filter.getAscending());
    EXPECT_FALSE(filter.getDeleted());
    EXPECT_TRUE(filter.getContainerFirst());
    EXPECT_FALSE(filter.isJoinedResult());
    EXPECT_EQ(filter.getQuery(), "");
    EXPECT_EQ(filter.getDataType(), 12);
    EXPECT_FALSE(filter.getByPassCache());
    EXPECT_EQ(filter.container(), nullptr);
    EXPECT_TRUE(filter.getTerms().empty());
    EXPECT_EQ(filter.getItemOrder(), FilterOrder::Title);
}

// Each step is applied to the same filter, in order.
TEST(Filter, OnlyApprovedOrdersChangeTheSortField) {
    struct Step {
        std::uint32_t order;
        FilterOrder expected;
    };
    // The sequence matters: the refused orders run while Updated is set, so keeping the field can
    // be told from falling back to Title. The second 4 moves away from Title again, otherwise the
    // final 1 would prove nothing.
    const Step steps[] = {
        {4, FilterOrder::Updated},  // "updated" is approved
        {2, FilterOrder::Updated},  // "relevance" is not: the field stays
        {3, FilterOrder::Updated},  {5, FilterOrder::Updated},
        {6, FilterOrder::Updated},  {9, FilterOrder::Updated},
        {0, FilterOrder::Title},    // no order means "title"
        {4, FilterOrder::Updated},  {1, FilterOrder::Title},
    };
    Filter filter;
    for (const auto& step : steps) {
        filter.setItemOrder(static_cast<FilterOrder>(step.order));
        EXPECT_EQ(filter.getItemOrder(), step.expected) << "after order " << step.order;
    }
}

TEST(Filter, AnOrderOutsideTheTableThrowsAndChangesNothing) {
    Filter filter;
    // Updated differs from the default Title, so a reset during the throw would show.
    filter.setItemOrder(FilterOrder::Updated);
    EXPECT_THROW(filter.setItemOrder(static_cast<FilterOrder>(10)), std::out_of_range);
    EXPECT_EQ(filter.getItemOrder(), FilterOrder::Updated);
}

TEST(Filter, QueryTextsParseIntoTermsOrKeepThePreviousOnes) {
    const std::string previous = R"(+old:"terms")";
    const std::string previousTerms = "[+|old|terms]";
    struct Case {
        const char* label;
        std::string text;
        std::string terms;
    };
    // Parsing is all or nothing: in +a:"1" b the good first term is dropped with the bad one, and
    // the previous terms stay. Empty text keeps them too, so it does not clear a filter.
    const Case cases[] = {
        {"two signed terms", R"(+kind:"invoice" -state:'closed')",
         "[+|kind|invoice][-|state|closed]"},
        {"value alone", R"("draft")", "[||draft]"},
        {"colon right after the sign", R"(+:"x")", "[+||x]"},
        {"text around the quotes is ignored", R"(-a:pre"v"post)", "[-|a|v]"},
        {"a colon inside the value belongs to the key", R"("a:b")", previousTerms},
        {"no quote at all", "kind:invoice", previousTerms},
        {"empty text", "", previousTerms},
        {"trailing blank", R"(+kind:"invoice" )", previousTerms},
        {"two blanks in a row", R"(+a:"1"  +b:"2")", previousTerms},
        {"blank inside a double-quoted value", R"(+a:"two words")", previousTerms},
        {"single quotes with a double quote inside", R"(+a:'it"s')", previousTerms},
        {"one good term before a bad one", R"(+a:"1" b)", previousTerms},
        {"a tab does not separate", "+a:\"1\"\t+b:\"2\"", "[+|a|1]"},
    };
    for (const auto& c : cases) {
        Filter filter;
        filter.setQuery(previous);
        filter.setQuery(c.text);
        EXPECT_EQ(describe(filter.getTerms()), c.terms) << c.label;
        // The text is stored even when its terms are refused: after kind:invoice the query reads
        // kind:invoice while the terms are still [+|old|terms].
        EXPECT_EQ(filter.getQuery(), c.text) << c.label;
    }
}

TEST(Filter, CopiesCarryTheirTerms) {
    Filter filter;
    filter.setQuery(R"(+kind:"invoice")");
    filter.setOffset(20);
    const Filter copy(filter);
    EXPECT_EQ(describe(copy.getTerms()), "[+|kind|invoice]");
    EXPECT_EQ(copy.getOffset(), 20u);
}

}  // namespace

namespace {

// A moved-from filter is still a filter: it keeps its numbers, flags and order table (so it
// still takes an order) and gives up its texts, terms and container.
TEST(Filter, AMovedFromFilterKeepsItsOrderTableAndNumbers) {
    for (const bool byAssignment : {false, true}) {
        Filter source;
        // These values differ from the defaults (1000, 0 and ascending), so a source reset by the
        // move would be noticed.
        source.setCount(50);
        source.setOffset(100);
        source.setAscending(false);
        source.setQuery("+kind:\"invoice\"");
        source.setItemOrder(FilterOrder::Updated);

        Filter assigned;
        if (byAssignment) assigned = std::move(source);
        // Only the chosen branch is evaluated, so the source is moved from once per round: by the
        // assignment above or by the constructor here.
        const Filter target = byAssignment ? assigned : Filter(std::move(source));
        EXPECT_EQ(target.getQuery(), "+kind:\"invoice\"");
        EXPECT_EQ(target.getTerms().size(), 1u);
        EXPECT_EQ(target.getItemOrder(), FilterOrder::Updated);

        EXPECT_EQ(source.getCount(), 50u) << byAssignment;
        EXPECT_EQ(source.getOffset(), 100u) << byAssignment;
        EXPECT_FALSE(source.getAscending()) << byAssignment;
        EXPECT_EQ(source.getQuery(), "") << byAssignment;
        EXPECT_TRUE(source.getTerms().empty()) << byAssignment;
        EXPECT_NO_THROW(source.setItemOrder(FilterOrder::Updated)) << byAssignment;
        EXPECT_EQ(source.getItemOrder(), FilterOrder::Updated) << byAssignment;
    }
}

}  // namespace
