/*
 * Implements the listing filter: it normalises the sort key, tests items against the filter and
 * compares filters with each other.
 */
#include "records/ItemFilter.h"

#include <algorithm>

namespace NIMB {

const std::vector<std::string> ItemFilter::_approvedOrder = {"name", "title", "updated"};

ItemFilter::ItemFilter() = default;

std::string ItemFilter::order() const { return order_; }

void ItemFilter::order(const std::string& key) {
    std::string chosen = key == "name" ? std::string("title") : key;
    // The match is case-sensitive, so "Updated" becomes "title".
    if (std::find(_approvedOrder.begin(), _approvedOrder.end(), chosen) == _approvedOrder.end()) {
        chosen = "title";
    }
    order_ = chosen;
}

bool ItemFilter::matchesDataId(std::uint64_t id) const {
    // An empty dataIds matches no id, so matchesQuery then rejects every item.
    return std::find(dataIds.begin(), dataIds.end(), id) != dataIds.end();
}

bool ItemFilter::matchesQuery(std::uint64_t id, std::int32_t type, bool deletedItem) const {
    if (!matchesDataId(id)) {
        return false;
    }
    // The default dataType is 8 | 4 = 12, so a tag (16) gives 0 and is rejected.
    if ((type & dataType) == 0) {
        return false;
    }
    // Items that are not deleted pass even when the filter lists deleted ones.
    return deletedItem ? deleted : true;
}

bool ItemFilter::equals(ItemFilter other) const {
    // The id lists must agree in order as well as content.
    return userId == other.userId && dataType == other.dataType && path == other.path &&
           query == other.query && order_ == other.order_ && ascending == other.ascending &&
           deleted == other.deleted && dataIds == other.dataIds;
}

void ItemFilter::updateCompareValue() {
    // A snapshot without dataIds; call again after changing a field. A default filter gives
    // "0/12////1/0".
    compareValue = std::to_string(userId) + "/" + std::to_string(dataType) + "/" + path + "/" +
                   query + "/" + order_ + "/" + (ascending ? "1" : "0") + "/" +
                   (deleted ? "1" : "0");
}

std::vector<std::int32_t> ItemFilter::getDataTypes() const {
    std::vector<std::int32_t> types;
    for (std::int32_t bit : {ItemType::Folder, ItemType::Document, ItemType::Tag}) {
        if ((dataType & bit) != 0) {
            types.push_back(bit);
        }
    }
    return types;
}

}  // namespace NIMB
