#include "model/DocumentTable.h"

namespace vt::testing {

void DocumentTable::add(Document document) {
    const std::uint64_t id = document.id;
    erase(id);
    byFolder_[document.folderId].insert(id);
    documents_[id] = std::make_unique<Document>(std::move(document));
}

DocumentTable::Document* DocumentTable::find(std::uint64_t id) {
    const auto found = documents_.find(id);
    return found == documents_.end() ? nullptr : found->second.get();
}

const DocumentTable::Document* DocumentTable::find(std::uint64_t id) const {
    const auto found = documents_.find(id);
    return found == documents_.end() ? nullptr : found->second.get();
}

void DocumentTable::erase(std::uint64_t id) {
    const auto found = documents_.find(id);
    if (found == documents_.end()) return;
    setFolder(*found->second, 0);
    const auto unfiled = byFolder_.find(0);
    if (unfiled != byFolder_.end()) {
        unfiled->second.erase(id);
        if (unfiled->second.empty()) byFolder_.erase(unfiled);
    }
    documents_.erase(found);
}

void DocumentTable::setFolder(Document& document, std::uint64_t folderId) {
    const auto listed = byFolder_.find(document.folderId);
    if (listed != byFolder_.end()) {
        listed->second.erase(document.id);
        if (listed->second.empty()) byFolder_.erase(listed);
    }
    document.folderId = folderId;
    byFolder_[folderId].insert(document.id);
}

std::vector<std::uint64_t> DocumentTable::folders() const {
    std::vector<std::uint64_t> ids;
    for (const auto& entry : byFolder_) ids.push_back(entry.first);
    return ids;
}

std::vector<const DocumentTable::Document*> DocumentTable::in(std::uint64_t folderId) const {
    std::vector<const Document*> documents;
    const auto listed = byFolder_.find(folderId);
    if (listed == byFolder_.end()) return documents;
    for (const std::uint64_t id : listed->second) documents.push_back(find(id));
    return documents;
}

}  // namespace vt::testing
