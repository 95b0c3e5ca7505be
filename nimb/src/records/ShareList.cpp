#include "records/ShareList.h"

#include <utility>

namespace NIMB {

namespace {

const std::vector<ShareData>& noEntries() {
    static const std::vector<ShareData> none;
    return none;
}

}  // namespace

ShareList::ShareList(std::initializer_list<ShareData> entries)
    : ShareList(std::vector<ShareData>(entries)) {}

ShareList::ShareList(std::vector<ShareData> entries)
    : entries_(std::make_shared<std::vector<ShareData>>(std::move(entries))) {}

ShareList::const_iterator ShareList::begin() const {
    return entries_ ? entries_->cbegin() : noEntries().cbegin();
}

ShareList::const_iterator ShareList::end() const {
    return entries_ ? entries_->cend() : noEntries().cend();
}

const ShareData& ShareList::at(std::size_t index) const {
    return (entries_ ? *entries_ : noEntries()).at(index);
}

std::vector<ShareData>& ShareList::own() {
    // Never written in place, even when no other handle seems to hold the entries: a handle
    // let go on another thread gives no order to what that thread read before.
    auto fresh = entries_ ? std::make_shared<std::vector<ShareData>>(*entries_)
                          : std::make_shared<std::vector<ShareData>>();
    entries_ = fresh;
    return *fresh;
}

}  // namespace NIMB
