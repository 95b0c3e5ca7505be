/*
 * Builds folder records and sorts lists of them. The sort turns key and direction into one of four
 * comparison functions, and the two operators reuse the name comparisons.
 */
#include "records/Folder.h"

#include <algorithm>
#include <utility>

namespace NIMB {

Folder::Folder() : BXData(ItemType::Folder) {}

Folder::Folder(std::string folder) : BXData(std::move(folder), ItemType::Folder) {
    // Copies from the member because the parameter was moved into the base.
    folderName = name;
}

Folder::~Folder() = default;

void Folder::sort(std::vector<Folder>& folders, std::string key, bool ascending) {
    if (folders.empty()) {
        return;
    }
    // Stays in force for a key that matches neither branch below.
    bool (*compare)(const Folder&, const Folder&) = &Folder::compareName;
    if (key == "title") {
        compare = ascending ? &Folder::compareName : &Folder::compareNameDesc;
    } else if (key == "updated") {
        compare = ascending ? &Folder::compareUpdated : &Folder::compareUpdatedDesc;
    }
    // std::sort needs a strict ordering, so the descending comparisons use > rather than a negated
    // <, which would call equal folders ordered both ways.
    std::sort(folders.begin(), folders.end(), compare);
}

// std::string compares through char_traits<char>, which orders bytes as unsigned char.
bool Folder::compareName(const Folder& first, const Folder& second) {
    return first.lowerName < second.lowerName;
}

bool Folder::compareNameDesc(const Folder& first, const Folder& second) {
    return first.lowerName > second.lowerName;
}

bool Folder::compareUpdated(const Folder& first, const Folder& second) {
    return first.updated < second.updated;
}

bool Folder::compareUpdatedDesc(const Folder& first, const Folder& second) {
    return first.updated > second.updated;
}

bool Folder::operator<(const Folder& other) const { return compareName(*this, other); }

bool Folder::operator>(const Folder& other) const { return compareNameDesc(*this, other); }

}  // namespace NIMB
