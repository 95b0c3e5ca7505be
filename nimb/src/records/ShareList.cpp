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
    // Only this handle holds the entries when the count is 1, and no other thread may be
    // copying this handle meanwhile, so the count cannot grow behind this check.
    if (!entries_) {
        entries_ = std::make_shared<std::vector<ShareData>>();
    } else if (entries_.use_count() > 1) {
        entries_ = std::make_shared<std::vector<ShareData>>(*entries_);
    }
    return *entries_;
}

}  // namespace NIMB
