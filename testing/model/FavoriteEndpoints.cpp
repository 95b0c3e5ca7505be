#include "model/FavoriteEndpoints.h"

#include <utility>

#include <Poco/Exception.h>
#include <Poco/StringTokenizer.h>
#include <Poco/URI.h>

#include "model/EndpointXml.h"

namespace vt::testing {

namespace {

std::string folderEntry(const StorageModel::ContainerView& folder) {
    return "<atom:entry>\n  <atom:title>" + EndpointXml::escaped(folder.name) +
           "</atom:title>\n  <atom:id>urn:vt:folder:" + std::to_string(folder.id) +
           "</atom:id>\n  <dc:childFolder>" + std::to_string(folder.id) + "</dc:childFolder>\n  <dc:folder>" +
           std::to_string(folder.parentId) + "</dc:folder>\n</atom:entry>\n";
}

std::string documentEntry(const StorageModel::DocumentRecord& document) {
    std::string entry =
        "<atom:entry>\n  <atom:title>" + EndpointXml::escaped(document.fields.name) +
        "</atom:title>\n  <atom:id>urn:vt:document:" + std::to_string(document.id) +
        "</atom:id>\n  <atom:published>" + EndpointXml::isoTime(document.created) +
        "</atom:published>\n  <atom:updated>" + EndpointXml::isoTime(document.updated) +
        "</atom:updated>\n  <atom:link rel='edit-media' href='/v1/folders/" +
        std::to_string(document.folderId) + "/documents/" + std::to_string(document.id) + "' length='" +
        std::to_string(document.fields.length) + "' type='" + EndpointXml::escaped(document.fields.mimeType) +
        "'/>\n  <dc:folder>" + std::to_string(document.folderId) + "</dc:folder>\n  <dc:document>" +
        std::to_string(document.id) + "</dc:document>\n";
    for (const auto& [key, value] : document.fields.metadata) {
        const std::string prefix = value.second ? "dc:" : "ni:";
        entry += "  <" + prefix + key + ">" + EndpointXml::escaped(value.first) + "</" + prefix +
                 key + ">\n";
    }
    return entry + "</atom:entry>\n";
}

}  // namespace

std::shared_ptr<FavoriteEndpoints> FavoriteEndpoints::attach(
    LocalService& service, std::shared_ptr<StorageModel> storage,
    std::shared_ptr<WebShareEndpoints> webShares) {
    std::shared_ptr<FavoriteEndpoints> endpoints(
        new FavoriteEndpoints(service, std::move(storage), std::move(webShares)));
    service.route(
        [endpoints](const RecordedRequest& request) { return endpoints->answer(request); });
    return endpoints;
}

FavoriteEndpoints::FavoriteEndpoints(LocalService& service, std::shared_ptr<StorageModel> storage,
                                     std::shared_ptr<WebShareEndpoints> webShares)
    : service_(service), storage_(std::move(storage)), webShares_(std::move(webShares)) {}

std::optional<Reply> FavoriteEndpoints::answer(const RecordedRequest& request) {
    // The path is taken raw, so that a "/" encoded inside a name stays inside the name.
    const std::string path = request.uri.substr(0, request.uri.find('?'));
    Poco::StringTokenizer segments(path, "/", Poco::StringTokenizer::TOK_IGNORE_EMPTY);
    if (request.method != "GET" || segments.count() < 6 || segments[0] != "v1" ||
        segments[1] != "users" || segments[3] != "favorites" || segments[5] != "webshare") {
        return std::nullopt;
    }
    const auto user = request.authenticated ? storage_->user(request.authenticatedUser)
                                            : std::nullopt;
    if (!user) {
        return EndpointXml::refusal(service_);
    }
    if (EndpointXml::number(segments[2]) != user->id) {
        return EndpointXml::plainError(403, "Not your favourites");
    }
    std::uint32_t count = 1000;
    std::uint32_t offset = 0;
    try {
        for (const auto& [name, value] : Poco::URI(request.uri).getQueryParameters()) {
            if (name == "count") {
                count = static_cast<std::uint32_t>(EndpointXml::number(value));
            } else if (name == "offset") {
                offset = static_cast<std::uint32_t>(EndpointXml::number(value));
            }
        }
    } catch (const Poco::Exception& error) {
        return EndpointXml::plainError(400, error.displayText());
    }
    const std::string prefix = "/v1/users/" + segments[2] + "/favorites/" + segments[4] +
                               "/webshare";
    const std::string rawPath = path.size() > prefix.size() ? path.substr(prefix.size()) : "";
    return list(user->id, EndpointXml::number(segments[4]), rawPath, count, offset);
}

std::optional<std::uint64_t> FavoriteEndpoints::walk(std::uint64_t rootId,
                                                     const std::string& rawPath) const {
    std::uint64_t current = rootId;
    Poco::StringTokenizer segments(rawPath, "/", Poco::StringTokenizer::TOK_IGNORE_EMPTY);
    for (const std::string& segment : segments) {
        std::string name;
        Poco::URI::decode(segment, name);
        std::optional<std::uint64_t> next;
        for (const auto& child : storage_->children(current)) {
            if (child.name == name) {
                next = child.id;
                break;
            }
        }
        if (!next) {
            return std::nullopt;
        }
        current = *next;
    }
    return current;
}

Reply FavoriteEndpoints::list(std::uint64_t userId, std::uint64_t favoriteId,
                              const std::string& rawPath, std::uint32_t count,
                              std::uint32_t offset) {
    std::optional<WebShareEndpoints::Favorite> favorite;
    for (const auto& candidate : webShares_->favorites()) {
        if (candidate.id == favoriteId && candidate.userId == userId) {
            favorite = candidate;
        }
    }
    if (!favorite) {
        return EndpointXml::plainError(404, "No favourite " + std::to_string(favoriteId));
    }
    std::optional<WebShareEndpoints::WebShare> share;
    for (const auto& candidate : webShares_->webShares()) {
        if (candidate.id == favorite->webShareId) {
            share = candidate;
        }
    }
    if (!share) {
        return EndpointXml::plainError(404, "The favourite's web share is gone");
    }

    std::vector<std::string> entries;  // folders first, then documents
    if (share->folderId != 0) {
        // A shared document: the share holds that document alone.
        if (rawPath.find_first_not_of('/') != std::string::npos) {
            return EndpointXml::plainError(404, "A shared document has no folders");
        }
        for (const auto& document : storage_->documentsIn(share->folderId)) {
            if (document.id == share->itemId) {
                entries.push_back(documentEntry(document));
            }
        }
    } else {
        const std::optional<std::uint64_t> folderId = walk(share->itemId, rawPath);
        const auto folder = folderId ? storage_->container(*folderId) : std::nullopt;
        if (!folder || folder->deleted) {
            return EndpointXml::plainError(404, "No such folder in the web share");
        }
        for (const auto& child : storage_->children(*folderId)) {
            entries.push_back(folderEntry(child));
        }
        for (const auto& document : storage_->documentsIn(*folderId)) {
            entries.push_back(documentEntry(document));
        }
    }
    std::string page;
    for (std::uint64_t i = offset; i < entries.size() && i < std::uint64_t{offset} + count; ++i) {
        page += entries[i];
    }
    return Reply{200, EndpointXml::atomFeed(page, entries.size(), offset, count)};
}

}  // namespace vt::testing
