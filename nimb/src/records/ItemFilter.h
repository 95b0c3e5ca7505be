#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "records/ItemType.h"

namespace NIMB {

// Parameters of a listing of folders, documents or tags as the loading requests read them.
// A plain value: copied into operations and result callbacks and handed back with load errors.
class ItemFilter {
public:
    // Sort keys a listing may use ("name" is accepted but stored as "title"); anything else
    // falls back to "title".
    static const std::vector<std::string> _approvedOrder;

    ItemFilter();
    ItemFilter(const ItemFilter&) = default;
    ItemFilter(ItemFilter&&) = default;
    ItemFilter& operator=(const ItemFilter&) = default;
    ItemFilter& operator=(ItemFilter&&) = default;

    std::string order() const;
    // Stores "title" or "updated" only: "name" means "title", unknown keys become "title".
    void order(const std::string& key);

    bool matchesDataId(std::uint64_t id) const;
    // `deletedItem` marks an item that is deleted: it matches only a filter that lists
    // deleted items.
    bool matchesQuery(std::uint64_t id, std::int32_t type, bool deletedItem) const;
    // Same listing, whatever page: offset, count, tag labels and folder placement are ignored.
    bool equals(ItemFilter other) const;
    // Builds "user/dataType/path/query/order/ascending/deleted" into compareValue.
    void updateCompareValue();
    // Folders, documents, tags - in that order, each only if its bit is set.
    std::vector<std::int32_t> getDataTypes() const;

    std::uint64_t userId = 0;
    std::uint64_t subscribeId = 0;
    std::uint64_t subscribeOwnerId = 0;
    std::int32_t dataType = ItemType::Folder | ItemType::Document;
    std::vector<std::uint64_t> dataIds;  // the first is the container a loader lists
    std::map<std::string, std::string> tagLabels;
    std::string path;
    std::string url;
    std::string subscribePath;
    std::string query;
    std::string group;
    bool ascending = true;
    bool deleted = false;
    bool containerFirst = true;
    bool search = false;  // the loading operation calls search instead of load
    std::uint32_t offset = 0;
    std::uint32_t count = 1000;
    std::string compareValue;

private:
    // Reached only through order() so that a stored key is always an approved one (or empty
    // on a filter whose order was never set).
    std::string order_;
};

}  // namespace NIMB
