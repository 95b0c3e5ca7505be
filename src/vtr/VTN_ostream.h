#pragma once

#include <memory>
#include <ostream>
#include <string>

// Diagnostic printers of the internal objects: a compact, brace-delimited text that the
// public printers and the failure texts naming a filter are built from. Each reads only
// through the public operations of the internal interfaces and returns the stream it was
// given. None checks for an empty pointer: the caller passes a non-empty one. They belong to
// the library's inside and are not exported from the shared object.
namespace VTN {

class Account;
class Filter;
class Item;
class Object;
class QueryResult;
class Vantrel;

// Renders an item-type bit set as names: "Object", "(Object|Container)", or "?(<value>)"
// when no known bit is set. Bits outside the known six are ignored beside a known one.
class ItemTypePrinter {
public:
    explicit ItemTypePrinter(int type) : type(type) {}

    static std::string toString(int type);

    int type;
};

std::ostream& operator<<(std::ostream& out, const ItemTypePrinter& type);
// The password and the client name are never written.
std::ostream& operator<<(std::ostream& out, const std::shared_ptr<Account>& account);
std::ostream& operator<<(std::ostream& out, const std::shared_ptr<Vantrel>& session);
std::ostream& operator<<(std::ostream& out, const std::shared_ptr<Item>& item);
std::ostream& operator<<(std::ostream& out, const std::shared_ptr<Object>& object);
std::ostream& operator<<(std::ostream& out, const std::shared_ptr<QueryResult>& result);
// Writes its flags as true/false and leaves the stream's format flags as they were.
std::ostream& operator<<(std::ostream& out, const Filter& filter);

}  // namespace VTN
