#include "model/DocumentTable.h"

namespace vt::testing {

void DocumentTable::add(Document document) {
    const std::uint64_t id = document.id;
    erase(id);
    auto stored = std::make_unique<Document>(std::move(document));
    list(*stored);
    documents_[id] = std::move(stored);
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
    unlist(*found->second);
    documents_.erase(found);
}

void DocumentTable::place(Document& document, std::uint64_t folderId, std::string name) {
    unlist(document);
    document.folderId = folderId;
    document.name = std::move(name);
    list(document);
}

void DocumentTable::list(const Document& document) {
    byFolder_[document.folderId].insert(document.id);
    byName_[document.folderId][document.name].insert(document.id);
}

void DocumentTable::unlist(const Document& document) {
    const auto listed = byFolder_.find(document.folderId);
    if (listed != byFolder_.end()) {
        listed->second.erase(document.id);
        if (listed->second.empty()) byFolder_.erase(listed);
    }
    const auto names = byName_.find(document.folderId);
    if (names == byName_.end()) return;
    const auto ids = names->second.find(document.name);
    if (ids == names->second.end()) return;
    ids->second.erase(document.id);
    if (ids->second.empty()) names->second.erase(ids);
    if (names->second.empty()) byName_.erase(names);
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

const DocumentTable::Document* DocumentTable::named(std::uint64_t folderId,
                                                    const std::string& name) const {
    const auto names = byName_.find(folderId);
    if (names == byName_.end()) return nullptr;
    const auto ids = names->second.find(name);
    if (ids == names->second.end()) return nullptr;
    return find(*ids->second.begin());
}

}  // namespace vt::testing
