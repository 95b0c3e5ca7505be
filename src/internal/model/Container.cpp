/*
 * Supplies a do-nothing body for each virtual operation Container declares, so none of them forces
 * a derived class to override it. No state is read or stored, and delegates are released without
 * being called, so a request that ends in one of these bodies produces no callback. Operations
 * with a result return an empty shared_ptr, which callers must test before dereferencing.
 */
#include "internal/model/Container.h"

#include <iostream>

namespace VTN {

Container::~Container() = default;

std::shared_ptr<Container> Container::create(std::string, std::shared_ptr<ItemEventProtocol>) {
    return {};
}
void Container::move(std::uint64_t, std::shared_ptr<ItemEventProtocol>) {}
void Container::rename(std::string, std::shared_ptr<ItemEventProtocol>) {}
void Container::remove(std::shared_ptr<ItemEventProtocol>) {}
// Object needs no more than a forward declaration here, because an empty shared_ptr can be made
// and destroyed without the full type.
std::shared_ptr<Object> Container::createObject(std::string, std::shared_ptr<ItemEventProtocol>,
                                                NIMB::KeyValueMap) {
    return {};
}
std::shared_ptr<Object> Container::upload(std::string, std::string,
                                          std::shared_ptr<TransferUploadEventProtocol>) {
    return {};
}
std::shared_ptr<Object> Container::upload(std::string, std::uint64_t, unsigned char*,
                                          std::shared_ptr<TransferUploadEventProtocol>) {
    return {};
}

std::shared_ptr<QueryChain> Container::query(std::shared_ptr<ItemEventProtocol>) {
    std::cout << "VTN::Query without filter " << std::endl;
    return {};
}

std::shared_ptr<QueryChain> Container::query(Filter filter, std::shared_ptr<ItemEventProtocol>) {
    // Prints only the raw query text, not paging, order or parsed terms. After
    // setQuery("+kind:\"invoice\"") the line ends in `getQuery=? +kind:"invoice"`; a filter
    // without a query prints nothing after the question mark. Text that failed to parse still
    // appears, since setQuery stores it before parsing.
    std::cout << "VTN::Filter filter.getQuery=? " << filter.getQuery() << std::endl;
    return {};
}

std::shared_ptr<QueryChain> Container::queryWithPath(std::string,
                                                     std::shared_ptr<ItemEventProtocol>) {
    return {};
}
std::shared_ptr<QueryResult> Container::search(std::string, std::shared_ptr<ItemEventProtocol>) {
    return {};
}
std::shared_ptr<QueryResult> Container::search(Filter, std::shared_ptr<ItemEventProtocol>) {
    return {};
}
void Container::setACL(AclMap, std::shared_ptr<ShareEventProtocol>) {}
void Container::getACL(std::shared_ptr<ShareEventProtocol>) {}
void Container::share(std::uint64_t, std::string, std::shared_ptr<ShareEventProtocol>) {}
void Container::unShare(std::uint64_t, std::shared_ptr<ShareEventProtocol>) {}
void Container::publish(std::uint32_t, std::uint32_t, std::string, std::string,
                        std::shared_ptr<PublishEventProtocol>) {}
void Container::unpublish(std::shared_ptr<PublishEventProtocol>) {}
void Container::unsubscribe(std::shared_ptr<SubscribeEventProtocol>) {}

}  // namespace VTN
