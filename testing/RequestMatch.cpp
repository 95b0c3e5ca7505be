/*
 * Builds request filters and tests recorded requests against them. An empty field places no
 * condition, so a filter with no field set matches every request, and the conditions that are set
 * must all hold.
 */
#include <utility>

#include "LocalService.h"

namespace vt::testing {

RequestMatch RequestMatch::soap(std::string action) {
    RequestMatch match;
    match.soapAction = std::move(action);
    return match;
}

RequestMatch RequestMatch::soap(std::string action, std::string text) {
    RequestMatch match = soap(std::move(action));
    match.bodyContains = std::move(text);
    return match;
}

RequestMatch RequestMatch::rest(std::string method, std::string path) {
    RequestMatch match;
    match.method = std::move(method);
    match.path = std::move(path);
    return match;
}

RequestMatch RequestMatch::any() { return RequestMatch{}; }

bool RequestMatch::matches(const RecordedRequest& request) const {
    if (!soapAction.empty() && request.soapAction() != soapAction) {
        return false;
    }
    if (!method.empty() && request.method != method) {
        return false;
    }
    if (!bodyContains.empty() && request.body.find(bodyContains) == std::string::npos) {
        return false;
    }
    if (path.empty()) {
        return true;
    }
    // The query is cut off before comparing; without a '?', find gives npos and substr keeps the
    // whole URI. As a prefix, "/a" matches "/a/b" but also "/ab".
    const std::string requestPath = request.uri.substr(0, request.uri.find('?'));
    return pathIsPrefix ? requestPath.compare(0, path.size(), path) == 0 : requestPath == path;
}

}  // namespace vt::testing
