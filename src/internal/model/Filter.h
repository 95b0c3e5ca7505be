#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/model/FilterOrder.h"

namespace VTN {

class Container;

// What one query of a container asks for: which page, in which order, which item kinds,
// whether deleted items count, whether the cache may answer, and an optional query text with
// the terms parsed from it.
//
// A plain value: copying copies every field (the container pointer is shared). Callers
// synchronise; a filter is copied into every record and thread that needs it.
class Filter {
public:
    // One term of the query text, e.g. +kind:"invoice".
    struct Term {
        std::string prefix;  // "+" the item must match, "-" it must not, "" no sign
        std::string key;     // the key-value entry tested; empty when the term names none
        std::string value;   // the text the entry's value is tested for
    };

    // The only sort fields setItemOrder accepts; the others in the order table are ignored.
    static constexpr std::array<std::string_view, 3> _approvedOrder{"name", "title", "updated"};

    Filter();
    Filter(const Filter&) = default;
    Filter& operator=(const Filter&) = default;
    // A moved-from filter keeps its order table, so it still takes setItemOrder, and its
    // numbers and flags; its query text, terms, sort field and container are taken over and
    // left empty.
    Filter(Filter&& other);
    Filter& operator=(Filter&& other);

    std::uint32_t getOffset() const { return offset_; }
    void setOffset(std::uint32_t value) { offset_ = value; }
    std::uint32_t getCount() const { return count_; }
    void setCount(std::uint32_t value) { count_ = value; }
    bool getAscending() const { return ascending_; }
    void setAscending(bool value) { ascending_ = value; }
    bool getDeleted() const { return deleted_; }
    void setDeleted(bool value) { deleted_ = value; }
    bool getContainerFirst() const { return containerFirst_; }
    void setContainerFirst(bool value) { containerFirst_ = value; }
    bool getByPassCache() const { return byPassCache_; }
    void setByPassCache(bool value) { byPassCache_ = value; }
    // A mask of item-type bits; the bits are not checked.
    std::int32_t getDataType() const { return dataType_; }
    void setDataType(std::int32_t value) { dataType_ = value; }

    // Set only for results built by joining queries.
    bool isJoinedResult() const { return joinedResult_; }
    std::shared_ptr<Container> container() const { return container_; }

    std::string getQuery() const { return query_; }
    // Stores the text and parses it; a text that does not parse keeps the previous terms.
    void setQuery(std::string text);
    void parseQueryString();
    std::vector<Term> getTerms() const { return terms_; }

    // 0 selects "title". An order outside the order table throws std::out_of_range and changes
    // nothing; an order whose name is not approved leaves the sort field as it was.
    void setItemOrder(FilterOrder value);
    // The order named by the sort field, or Title when no order has that name.
    FilterOrder getItemOrder() const;

protected:
    // The sort-field name of `value` in the order table, the same for every filter (a table
    // per filter cost every request record and every copy its own). Throws std::out_of_range
    // for a value outside it.
    static std::string orderName(FilterOrder value);

    std::uint32_t offset_ = 0;
    std::uint32_t count_ = 1000;
    bool ascending_ = true;
    bool deleted_ = false;
    bool containerFirst_ = true;
    bool joinedResult_ = false;
    std::string query_;
    std::int32_t dataType_ = 12;  // objects and containers
    std::string order_;           // the sort field's name; empty until an order is set
    bool byPassCache_ = false;
    std::shared_ptr<Container> container_;
    std::vector<Term> terms_;
};

}  // namespace VTN
