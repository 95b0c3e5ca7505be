#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/model/Filter.h"

namespace VTN {

class Item;

// A query as the session runs it: the filter plus the user, the containers listed (data
// ids), the subscription it reaches through, a path, a URL, a group, tag labels and the search
// flag. It decides whether two queries name the same listing (`equals`), whether an item
// belongs in a listing (`matchesQuery`) and which kinds a load asks for (`getDataTypes`).
//
// A plain value: callers synchronise; every thread works on its own copy.
class FilterInternal : public Filter {
public:
    FilterInternal();
    // Takes over kinds, query text and its terms, direction, deleted, containers first,
    // paging, cache bypass and the sort field of `filter`'s order. Not the container or the
    // joined flag.
    explicit FilterInternal(const Filter& filter);

    void setContainer(std::shared_ptr<Container> container);
    void setIsJoined(bool joined);

    // Appends (an id already listed is listed again).
    void setDataId(std::uint64_t id);
    void setDataId(std::vector<std::uint64_t> ids);
    std::vector<std::uint64_t> getDataId() const { return dataIds_; }
    void setUserId(std::uint64_t id) { userId_ = id; }
    std::uint64_t getUserId() const { return userId_; }
    std::uint64_t getSubscribeId() const { return subscribeId; }
    std::uint64_t getSubscribeOwnerId() const { return subscribeOwnerId; }
    void setPath(std::string path) { path_ = std::move(path); }
    std::string getPath() const { return path_; }
    void setUrl(std::string url) { url_ = std::move(url); }
    std::string getUrl() const { return url_; }
    std::string getSubscribePath() const { return subscribePath; }
    void setGroup(std::string group) { group_ = std::move(group); }
    std::string getGroup() const { return group_; }
    void setTagLabels(std::map<std::string, std::string> labels) { tagLabels_ = std::move(labels); }
    std::map<std::string, std::string> getTagLabels() const { return tagLabels_; }

    // Sets the sort field by name: "name" means "title", and a name that is not approved
    // becomes "title".
    void order(const std::string& name);
    std::string order() const { return order_; }
    std::string getOrder() const { return order_; }
    // `order` with the order's name; an order outside the table throws std::out_of_range.
    void setOrder(FilterOrder value);

    // The kinds a load asks for: 8 (containers), then 4 (objects), then 16 (tags) or else 1.
    std::vector<std::int32_t> getDataTypes() const;

    // The same listing: kinds, path, query text, sort field, direction, deleted, the data ids
    // in order and the search flag (a search and a query of one text are answered apart).
    // Paging and everything else take no part.
    bool equals(FilterInternal other) const;
    bool matchesDataId(std::uint64_t id) const;
    // The item lies in a listed container, is of a wanted kind, is not deleted unless deleted
    // items are wanted, and satisfies every term of the query text.
    bool matchesQuery(const Item& item) const;
    // The same without the query text.
    bool matchesQuery(std::uint64_t id, std::int32_t type, bool deleted) const;
    // Every term must hold: a term needs a key and an object that has it; "+" holds when the
    // entry's value contains the term's value, "-" when it does not, and no sign never holds.
    // A filter without terms matches every item.
    bool matchesQueryString(const Item& item) const;

    // Written directly: the search flag by the session's searches, the subscription fields by
    // the directory cache when it loads through a subscription.
    bool isSearch = false;
    std::uint64_t subscribeId = 0;
    std::uint64_t subscribeOwnerId = 0;
    std::string subscribePath;

private:
    std::vector<std::uint64_t> dataIds_;  // the last one is the container a load reads
    std::uint64_t userId_ = 0;
    std::map<std::string, std::string> tagLabels_;
    std::string path_;
    std::string url_;
    std::string group_;
};

}  // namespace VTN
