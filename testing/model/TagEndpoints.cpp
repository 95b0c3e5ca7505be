/*
 * Answers tag searches over HTTP: a GET of v1/tags and a container id returns an Atom feed of the
 * tagged items in that container's live subtree. Items are added through tagItem and kept in a
 * list of their own under tagsMutex_, while the container tree and the users are read from the
 * StorageModel. A request passes from the route to answer, which checks and parses it, then to
 * list, which filters by matches and isBelow and cuts out the requested page.
 */
#include "model/TagEndpoints.h"

#include <cctype>
#include <stdexcept>
#include <utility>

#include <Poco/Exception.h>
#include <Poco/StringTokenizer.h>
#include <Poco/URI.h>

#include "model/EndpointXml.h"

namespace vt::testing {

namespace {

// The cast to unsigned char matters, since the character tests are undefined for negative char
// values. Keys that pass hold neither ":" nor "|", so they cannot clash with the separators of a
// search expression.
bool isElementName(const std::string& key) {
    if (key.empty() || std::isalpha(static_cast<unsigned char>(key.front())) == 0) {
        return false;
    }
    for (const char c : key) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

// "key" or "key:value" alternatives separated by "|"; the empty expression matches all.
bool matches(const TagEndpoints::Tags& tags, const std::string& expression) {
    if (expression.empty()) {
        return true;
    }
    // Empty alternatives are dropped, so "a||b" equals "a|b", while a lone "|" matches nothing.
    Poco::StringTokenizer alternatives(expression, "|", Poco::StringTokenizer::TOK_IGNORE_EMPTY);
    for (const std::string& alternative : alternatives) {
        // The first colon ends the key: "kind:a:b" looks for key "kind" with value "a:b". Without
        // a colon the key's presence is enough, whereas "kind:" requires an empty value.
        const std::string::size_type colon = alternative.find(':');
        const auto found = tags.find(alternative.substr(0, colon));
        if (found != tags.end() &&
            (colon == std::string::npos || found->second == alternative.substr(colon + 1))) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::shared_ptr<TagEndpoints> TagEndpoints::attach(LocalService& service,
                                                   std::shared_ptr<StorageModel> storage) {
    // The route's lambda holds a shared pointer, so the endpoints live at least as long as the
    // route.
    std::shared_ptr<TagEndpoints> endpoints(new TagEndpoints(service, std::move(storage)));
    service.route(
        [endpoints](const RecordedRequest& request) { return endpoints->answer(request); });
    return endpoints;
}

TagEndpoints::TagEndpoints(LocalService& service, std::shared_ptr<StorageModel> storage)
    : service_(service), storage_(std::move(storage)) {}

std::uint64_t TagEndpoints::tagItem(std::uint64_t containerId, const std::string& name,
                                    Tags tags) {
    // All keys are checked before anything is stored, so a throw leaves the items and counters
    // unchanged.
    for (const auto& tag : tags) {
        if (!isElementName(tag.first)) {
            throw std::invalid_argument("tag key cannot be an element name: " + tag.first);
        }
    }
    std::lock_guard<std::mutex> lock(tagsMutex_);
    Item item;
    item.id = ++lastId_;
    item.containerId = containerId;
    item.name = name;
    item.created = ++clock_;
    item.tags = std::move(tags);
    items_.push_back(std::move(item));
    return lastId_;
}

std::optional<Reply> TagEndpoints::answer(const RecordedRequest& request) {
    Poco::URI uri;
    try {
        uri = Poco::URI(request.uri);
    } catch (const Poco::Exception&) {
        return std::nullopt;
    }
    Poco::StringTokenizer segments(uri.getPath(), "/", Poco::StringTokenizer::TOK_IGNORE_EMPTY);
    // The count is tested before indexing, because the tokenizer throws on an index out of range.
    if (request.method != "GET" || segments.count() != 3 || segments[0] != "v1" ||
        segments[1] != "tags") {
        return std::nullopt;
    }
    // The digest check alone is not enough: the user must also exist in this storage model.
    if (!request.authenticated || !storage_->user(request.authenticatedUser)) {
        return EndpointXml::refusal(service_);
    }
    std::string expression;
    std::uint32_t count = 1000;
    std::uint32_t offset = 0;
    // Query values arrive percent-decoded here, as the service reads them.
    for (const auto& [name, value] : uri.getQueryParameters()) {
        if (name == "tag") {
            expression = value;
        } else if (name == "count") {
            count = static_cast<std::uint32_t>(EndpointXml::number(value));
        } else if (name == "offset") {
            offset = static_cast<std::uint32_t>(EndpointXml::number(value));
        }
    }
    return list(EndpointXml::number(segments[2]), expression, count, offset);
}

// Walks up the parents from containerId, counting a container as below itself. That match comes
// before the deleted check, so the caller must check the ancestor itself, as list does.
bool TagEndpoints::isBelow(std::uint64_t containerId, std::uint64_t ancestorId) const {
    // Bounded, so that a damaged tree cannot loop for ever.
    for (int depth = 0; depth < 256 && containerId != 0; ++depth) {
        if (containerId == ancestorId) {
            return true;
        }
        const auto container = storage_->container(containerId);
        if (!container || container->deleted) {
            return false;
        }
        containerId = container->parentId;
    }
    return false;
}

Reply TagEndpoints::list(std::uint64_t containerId, const std::string& expression,
                         std::uint32_t count, std::uint32_t offset) {
    const auto container = storage_->container(containerId);
    if (!container || container->deleted) {
        return EndpointXml::fault(404, "Not found", "No folder " + std::to_string(containerId));
    }
    std::vector<Item> candidates;
    {
        // The items are copied so that the tree walks below, which call into the storage model,
        // run without tagsMutex_ held.
        std::lock_guard<std::mutex> lock(tagsMutex_);
        candidates = items_;
    }
    std::string entries;
    std::uint64_t total = 0;
    for (const Item& item : candidates) {
        // The tag test goes first because it is cheap, while isBelow looks up storage for each
        // level.
        if (!matches(item.tags, expression) || !isBelow(item.containerId, containerId)) {
            continue;
        }
        // The sum is widened to 64 bits so that a large offset plus count cannot wrap. With offset
        // 2 and count 3, the matches numbered 2, 3 and 4 from zero are written.
        if (total >= offset && total < std::uint64_t{offset} + count) {
            entries += "<atom:entry>\n  <atom:title>" + EndpointXml::escaped(item.name) +
                       "</atom:title>\n  <atom:id>urn:vt:item:" + std::to_string(item.id) +
                       "</atom:id>\n  <atom:published>" + EndpointXml::isoTime(item.created) +
                       "</atom:published>\n  <atom:updated>" + EndpointXml::isoTime(item.created) +
                       "</atom:updated>\n  <dc:md5>" + EndpointXml::md5Hex(item.name) + "</dc:md5>\n";
            for (const auto& [key, value] : item.tags) {
                // The key goes in unescaped, which relies on tagItem having accepted it as an
                // element name.
                entries +=
                    "  <dc:" + key + ">" + EndpointXml::escaped(value) + "</dc:" + key + ">\n";
            }
            entries += "</atom:entry>\n";
        }
        // Matches outside the page count too, so the feed reports the full total.
        ++total;
    }
    return Reply{200, EndpointXml::atomFeed(entries, total, offset, count)};
}

}  // namespace vt::testing
