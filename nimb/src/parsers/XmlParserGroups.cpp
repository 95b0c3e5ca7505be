/*
 * Turns the service's group answers into plain values: groups, members, membership requests and a
 * message text. The functions that take an answer parse it into a local document and copy what
 * they need out of it, so the element pointers they use must not outlive the call. Group elements
 * are read by one attribute reader, whether they come from a nested listing or a creation answer;
 * search results are built from the child elements of feed entries instead. Nested listings are
 * flattened by a recursive walk that links each group to the one enclosing it by id. Nothing here
 * catches an exception, so one thrown while parsing or converting reaches the caller.
 */
#include <algorithm>

#include "parsers/XmlParser.h"
#include "parsers/XmlReading.h"

namespace NIMB {

namespace {

using Poco::XML::Element;
using Poco::XML::Node;

// The attributes that a group element of every group answer may carry. `role` and
// `tenantgroup` appear only in nested listings and the log-in answer; reading them everywhere
// changes nothing for the other answers, which never carry them.
Group readGroupAttributes(const Node* element, std::uint64_t parentId) {
    Group group;
    // The parent comes from the position in the tree, handed in by the caller; no attribute is
    // consulted for it.
    group.parentId = parentId;
    XmlReading::forEachAttribute(element, [&group](const std::string& name,
                                                   const std::string& value) {
        if (name == "id") {
            group.id = XmlReading::toUInt64(value);
        } else if (name == "name") {
            group.name = value;
        } else if (name == "driveId") {
            group.driveId = XmlReading::toUInt64(value);
        } else if (name == "folderId") {
            group.folderId = XmlReading::toUInt64(value);
        } else if (name == "memberId") {
            group.memberId = XmlReading::toUInt64(value);
        } else if (name == "alias") {
            group.alias = value;
        } else if (name == "owner") {
            group.owner = XmlReading::toFlag(value);
        } else if (name == "role") {
            group.role = value;
        } else if (name == "tenantgroup") {
            group.tenantGroup = XmlReading::toFlag(value);
        }
    });
    return group;
}

// Appends `node`, its following siblings and their nested groups in pre-order, so a group comes
// before its sub-groups. With parentId 0, group 5 holding group 7 gives 5 (parent 0), then 7
// (parent 5). `depth` is one counter passed by reference through the whole recursion, with a guard
// on it at every level.
void collectGroups(const Node* node, std::uint64_t parentId, std::size_t& depth,
                   std::vector<Group>& groups) {
    XmlReading::DepthGuard level(depth);
    for (; node != nullptr; node = node->nextSibling()) {
        // White space and other elements are skipped with everything below them, so a group
        // wrapped in another element is not found.
        if (!XmlReading::hasName(node, "group")) {
            continue;
        }
        groups.push_back(readGroupAttributes(node, parentId));
        // Copied out because the recursion appends to the same vector, and a reference to the last
        // element could dangle once it regrows.
        const std::uint64_t id = groups.back().id;
        if (node->firstChild() != nullptr) {
            collectGroups(node->firstChild(), id, depth, groups);
        }
    }
}

}  // namespace

std::string XmlParser::parseGroupMessage(const std::string& answer) {
    XmlReading::DocumentPtr document = XmlReading::parse(answer);
    std::string message;
    if (XmlReading::firstElementByName(document.get(), "SOAP-ENV:Body") != nullptr) {
        message = XmlReading::innerText(
            XmlReading::firstElementByName(document.get(), "nmb:requestGroupMembershipResponse"));
    }
    // Line feeds are removed everywhere, not just at the ends, and nothing takes their place:
    // "a\nb" becomes "ab".
    message.erase(std::remove(message.begin(), message.end(), '\n'), message.end());
    return message;
}

template <>
std::string XmlParser::getValueByXPath<std::string>(const Poco::XML::Node* node,
                                                    const std::string& path,
                                                    const std::string& defaultValue) {
    if (node == nullptr) {
        return defaultValue;
    }
    // The DOM's own path syntax has no "." step.
    const Node* selected = path == "." ? node : node->getNodeByPath(path);
    // The default stands in only for a node that is not found; one that is present but empty
    // yields its empty text.
    if (selected == nullptr) {
        return defaultValue;
    }
    if (selected->nodeType() == Node::ATTRIBUTE_NODE) {
        return selected->nodeValue();
    }
    return XmlReading::innerText(selected);
}

// A null node or a path that selects nothing falls back on the text of the Unix epoch, which then
// takes the same conversion as a value that was found.
std::int64_t XmlParser::getTimestampByXPath(const Poco::XML::Node* node, const std::string& path) {
    const std::string text =
        getValueByXPath<std::string>(node, path, std::string("1970-01-01T00:00:00Z"));
    return static_cast<std::int64_t>(XmlReading::toSeconds(text));
}

std::vector<Request> XmlParser::parseRequest(const std::string& answer) {
    XmlReading::DocumentPtr document = XmlReading::parse(answer);
    std::vector<Request> requests;
    const Element* list = XmlReading::firstElementByName(document.get(), "requests");
    XmlReading::forEachChildElement(list, [&requests](const Element* child) {
        // Only direct children of the first "requests" element count; a "request" nested deeper is
        // not picked up.
        if (child->nodeName() != "request") {
            return;
        }
        Request request;
        XmlReading::forEachAttribute(child, [&request](const std::string& name,
                                                       const std::string& value) {
            if (name == "userId") {
                request.userId = XmlReading::toUInt64(value);
            } else if (name == "alias") {
                request.alias = value;
            } else if (name == "date") {
                request.date = XmlReading::toSeconds(value);
            } else if (name == "comment") {
                request.comment = value;
            }
        });
        // Added whatever its attributes held: unlike members, a request without a user id is not
        // filtered out.
        requests.push_back(std::move(request));
    });
    return requests;
}

std::vector<Member> XmlParser::parseGroupMembers(const std::string& answer) {
    XmlReading::DocumentPtr document = XmlReading::parse(answer);
    std::vector<Member> members;
    for (const Element* user : XmlReading::elementsByName(document.get(), "user")) {
        // Attributes are collected here first because whether the ban fields count depends on
        // `bannedBy`, which may come after them.
        Member read;
        XmlReading::forEachAttribute(user, [&read](const std::string& name,
                                                   const std::string& value) {
            if (name == "id") {
                read.id = XmlReading::toUInt64(value);
            } else if (name == "name") {
                read.name = value;
            } else if (name == "bannedBy") {
                read.bannedBy = XmlReading::toUInt64(value);
            } else if (name == "bannedDate") {
                read.bannedDate = XmlReading::toSeconds(value);
            } else if (name == "bannedReason") {
                read.bannedReason = value;
            }
        });
        // A user whose id reads as 0 is left out of the list.
        if (read.id == 0) {
            continue;
        }
        Member member;
        member.id = read.id;
        member.name = read.name;
        // Set for every member; the answer is not asked for it.
        member.visibility = "public";
        // A ban date or reason without the banning user is no ban.
        if (read.bannedBy != 0) {
            member.bannedBy = read.bannedBy;
            member.bannedDate = read.bannedDate;
            member.bannedReason = read.bannedReason;
        }
        members.push_back(std::move(member));
    }
    return members;
}

// Returns at most one group, the first in the answer, with parent 0; an answer without a group
// element gives an empty list.
std::vector<Group> XmlParser::newGroupId(const std::string& answer) {
    XmlReading::DocumentPtr document = XmlReading::parse(answer);
    std::vector<Group> groups;
    if (const Element* element = XmlReading::firstElementByName(document.get(), "group")) {
        Group group = readGroupAttributes(element, 0);
        // A creation answer names no role and no tenant flag; only what it does name is kept.
        group.role.clear();
        group.tenantGroup = false;
        groups.push_back(std::move(group));
    }
    return groups;
}

std::vector<Group> XmlParser::parseSearchGroups(const std::string& answer) {
    XmlReading::DocumentPtr document = XmlReading::parse(answer);
    std::vector<Group> groups;
    for (const Element* entry : XmlReading::elementsByName(document.get(), "atom:entry")) {
        Group group;
        XmlReading::forEachChildElement(entry, [&group](const Element* child) {
            const std::string& name = child->nodeName();
            if (name == "atom:title") {
                group.name = XmlReading::innerText(child);
            } else if (name == "atom:published") {
                group.published = XmlReading::toSeconds(XmlReading::innerText(child));
            } else if (name == "atom:updated") {
                group.updated = XmlReading::toSeconds(XmlReading::innerText(child));
            } else if (name == "dc:pgroup") {
                group.parentId = XmlReading::toUInt64(XmlReading::innerText(child));
            } else if (name == "dc:group") {
                group.id = XmlReading::toUInt64(XmlReading::innerText(child));
            } else if (name == "atom:author") {
                // Name and email sit one level further down, inside the author element, so they
                // need a walk of their own.
                XmlReading::forEachChildElement(child, [&group](const Element* field) {
                    if (field->nodeName() == "atom:name") {
                        group.authorName = XmlReading::innerText(field);
                    } else if (field->nodeName() == "atom:email") {
                        group.authorEmail = XmlReading::innerText(field);
                    }
                });
            }
        });
        // An entry is kept only if it gave a non-zero "dc:group" id; a title alone is not enough.
        if (group.id != 0) {
            groups.push_back(std::move(group));
        }
    }
    return groups;
}

// Covers `node` and the siblings after it, not just `node` itself; a null node gives an empty
// list.
std::vector<Group> XmlParser::nodeToGroups(const Poco::XML::Node* node, std::uint64_t parentId) {
    std::vector<Group> groups;
    std::size_t depth = 0;
    collectGroups(node, parentId, depth, groups);
    return groups;
}

std::vector<Group> XmlParser::parseGroupXml(const std::string& answer) {
    XmlReading::DocumentPtr document = XmlReading::parse(answer);
    const Element* first = XmlReading::firstElementByName(document.get(), "group");
    if (first == nullptr) {
        return {};
    }
    // Whether the first group is a container (a role listing) is decided by its elements: the
    // white space of an indented answer does not turn a lone group into an empty container.
    if (XmlReading::firstChildElement(first) != nullptr) {
        // The container itself is not returned, and its children get parent 0 rather than its id:
        // group 1 holding group 2 yields only group 2, with parent 0. Siblings of the container
        // are not visited.
        return nodeToGroups(first->firstChild(), 0);
    }
    // With no element inside the first group, the walk starts at that group and goes on to its
    // siblings, so a flat run of groups is returned whole.
    return nodeToGroups(first, 0);
}

}  // namespace NIMB
