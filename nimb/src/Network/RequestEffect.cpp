/*
 * Judges from a request's method, and for a POST from its SOAP action, whether repeating it could
 * repeat a change. An action missing from the list counts as a change, so only actions that purely
 * read may be added.
 */
#include "Network/RequestEffect.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace {

// The SOAP actions that only read.
const char* const kReadingActions[] = {
    "queryFolder",     "getDocumentACL",   "getFolderACL",    "getStreams",
    "listAvailableShares", "listMyShares", "listBannedUsers", "listContactRoles",
    "listGroupUsers",  "listInvitedUsers", "listJoinGroupRequests", "listRoleUsers",
    "listRoles",       "queryGroupDB",
};

}  // namespace

bool RequestEffect::changesNothing(const Poco::Net::HTTPRequest& request) {
    const std::string& method = request.getMethod();
    if (method == Poco::Net::HTTPRequest::HTTP_GET || method == Poco::Net::HTTPRequest::HTTP_HEAD) return true;
    if (method != Poco::Net::HTTPRequest::HTTP_POST) return false;
    const std::string& action = request.get("soapAction", "");
    // The whole name must match, including case: "queryfolder" would count as a change.
    return std::any_of(std::begin(kReadingActions), std::end(kReadingActions),
                       [&action](const char* reading) { return action == reading; });
}
