/*
 * Writes internal objects as brace-delimited text for diagnostics. The printers build on one
 * another: a session prints its account, a query result prints its filter, and both items and
 * filters turn their type bits into names through ItemTypePrinter. The shared-pointer overloads
 * print what is pointed to, where the standard library's own operator would write the address.
 */
#include "vtr/VTN_ostream.h"

#include <cstdint>
#include <ios>
#include <utility>

#include "internal/model/Account.h"
#include "internal/model/Filter.h"
#include "internal/model/Item.h"
#include "internal/model/Object.h"
#include "internal/queries/QueryResult.h"
#include "internal/session/Vantrel.h"

namespace VTN {

namespace {

// Each value is a separate bit, and the table order is the order in which names appear in a
// combined text.
constexpr std::pair<int, const char*> kTypeNames[] = {
    {1, "Unapplicable"}, {2, "Unknown"}, {4, "Object"},
    {8, "Container"},    {16, "Tag"},    {32, "Group"},
};

}  // namespace

// Type 12 has bits 4 and 8: the loop adds "Object", then '|' and "Container", and with a count of
// 2 the result is "(Object|Container)". Type 4 alone gives "Object" without parentheses.
std::string ItemTypePrinter::toString(int type) {
    std::string names;
    int count = 0;
    for (const auto& [bit, name] : kTypeNames) {
        if ((type & bit) == 0) continue;
        if (count++ > 0) names += '|';
        names += name;
    }
    // Reached with no known bit set: 0 gives "?(0)" and 64 gives "?(64)", so the raw number is not
    // lost.
    if (count == 0) return "?(" + std::to_string(type) + ")";
    return count == 1 ? names : "(" + names + ")";
}

std::ostream& operator<<(std::ostream& out, const ItemTypePrinter& type) {
    return out << ItemTypePrinter::toString(type.type);
}

std::ostream& operator<<(std::ostream& out, const std::shared_ptr<Account>& account) {
    return out << "{userId=" << account->userId() << ", username=\"" << account->username()
               << "\", source=\"" << account->source() << "\", firstName=\""
               << account->firstName() << "\", lastName=\"" << account->lastName()
               << "\", containerId=" << account->containerId()
               << ", rootDriveId=" << account->rootDriveId() << '}';
}

std::ostream& operator<<(std::ostream& out, const std::shared_ptr<Vantrel>& session) {
    return out << "{account=" << session->account() << ", version=\"" << session->version()
               << "\"}";
}

std::ostream& operator<<(std::ostream& out, const std::shared_ptr<Item>& item) {
    return out << "{name=\"" << item->name() << "\", id=" << item->id() << ", path=\""
               << item->path() << "\", aclTag=\"" << item->aclTag()
               << "\", type=" << ItemTypePrinter::toString(static_cast<int>(item->type()))
               << '}';
}

// An object with entries a and b, the first flagged by its second member, ends in
// keyValues={{a:"1" (I)},{b:"2"}}. An object without entries ends in keyValues={}}.
std::ostream& operator<<(std::ostream& out, const std::shared_ptr<Object>& object) {
    out << "{name=\"" << object->name() << "\", length=" << object->length() << ", keyValues={";
    // Empty for the first entry and a comma from then on, so that no comma leads or trails the
    // list.
    const char* separator = "";
    for (const auto& [key, entry] : object->keyValues()) {
        // Each entry is closed, so that the braces balance whatever the object holds.
        out << separator << '{' << key << ":\"" << entry.first << '"'
            << (entry.second ? " (I)" : "") << '}';
        separator = ",";
    }
    // The first brace closes keyValues, the second the object.
    return out << "}}";
}

std::ostream& operator<<(std::ostream& out, const std::shared_ptr<QueryResult>& result) {
    return out << "{filter=" << result->filter() << ", itemsLoaded=" << result->itemsLoaded()
               << ", totalCount=" << result->totalCount()
               << ", objectsLoaded=" << result->objectsLoaded()
               << ", containersLoaded=" << result->containersLoaded() << '}';
}

std::ostream& operator<<(std::ostream& out, const Filter& filter) {
    // boolalpha stays set on a stream until it is cleared, so the caller's flags are saved here
    // and put back after the last field. Otherwise later bools on the same stream would print as
    // words.
    const std::ios_base::fmtflags saved = out.flags();
    out.setf(std::ios_base::boolalpha);
    // The data type is written as names, while itemOrder is cast and appears as a plain number.
    out << "{dataType=" << ItemTypePrinter::toString(filter.getDataType()) << ", query=\""
        << filter.getQuery() << "\", ascending=" << filter.getAscending()
        << ", deleted=" << filter.getDeleted() << ", containerFirst=" << filter.getContainerFirst()
        << ", joinedResult=" << filter.isJoinedResult() << ", offset=" << filter.getOffset()
        << ", count=" << filter.getCount() << ", byPassCache=" << filter.getByPassCache()
        << ", itemOrder=" << static_cast<std::uint32_t>(filter.getItemOrder()) << '}';
    out.flags(saved);
    return out;
}

}  // namespace VTN
