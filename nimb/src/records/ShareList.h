#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

#include "records/ShareData.h"

namespace NIMB {

// The users and groups an item is shared with under one share, in arrival order.
//
// A share listing gives every item of a share the same list, and a share may be given to
// thousands of users: copies of a list share its entries until one of them is changed, so
// the items of one share hold one list between them and reading a listing costs its size,
// not its items times its users. To its holder a list reads and changes as its own value.
//
// A list is a value: callers synchronise access to one list; copies may be used on different
// threads, since entries are never written once made: a change makes the changed list anew.
// Adding costs the list's length, as looking for the id being added already does.
class ShareList {
public:
    using const_iterator = std::vector<ShareData>::const_iterator;

    ShareList() = default;
    ShareList(std::initializer_list<ShareData> entries);
    explicit ShareList(std::vector<ShareData> entries);

    std::size_t size() const { return entries_ ? entries_->size() : 0; }
    bool empty() const { return size() == 0; }
    const_iterator begin() const;
    const_iterator end() const;
    const ShareData& operator[](std::size_t index) const { return (*entries_)[index]; }
    const ShareData& at(std::size_t index) const;
    const ShareData& back() const { return entries_->back(); }

    // Changes: each makes the list anew for this handle alone.
    ShareData& operator[](std::size_t index) { return own()[index]; }
    void push_back(const ShareData& entry) { own().push_back(entry); }

    // Whether this list and `other` hold the same entries object (not just equal entries).
    bool sharesEntriesWith(const ShareList& other) const { return entries_ == other.entries_; }

private:
    std::vector<ShareData>& own();

    // Null for an empty list that was never written.
    std::shared_ptr<const std::vector<ShareData>> entries_;
};

}  // namespace NIMB
