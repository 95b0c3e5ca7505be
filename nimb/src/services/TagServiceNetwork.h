#pragma once

#include <cstdint>
#include <string>

#include "Network/EventProtocol.h"
#include "services/TagService.h"

namespace NIMB {

// Loads one page of the items that carry a tag expression (the filter's query, e.g.
// "colour:blue|shape") below a container (the filter's first data id).
//
// Unlike the other loaders it reports failures with onItemError, item type 16 and operation
// code 7, and never hands the filter back. Any reply with a status above 200 (a 201 too) and a
// transport failure are "getTags error" with the status; a fault carries its own code, its
// description and its detail. The total reported is never below the number of tags read, so
// a reply without totals still counts what it holds.
//
// Stateless; safe for concurrent use.
class TagServiceNetwork : public TagService {
public:
    ~TagServiceNetwork() override = default;

    void load(std::uint64_t userId, ItemFilter filter, ItemEventProtocol* delegate,
              std::uint64_t requestId) override;
    // Tag listings cannot be searched: reports onItemError with 400 without sending.
    void search(std::uint64_t userId, ItemFilter filter, ItemEventProtocol* delegate,
                std::uint64_t requestId) override;

    // GET "/v1/tags/<container>/?tag=<query>&count=<n>&offset=<n>". Only the query, count
    // and offset of the filter are sent. A filter without a container reports onItemError
    // without sending.
    void getKeyValues(std::uint64_t userId, ItemFilter filter, ItemEventProtocol* delegate,
                      std::uint64_t requestId);
    // Reply handler, bound to the request id.
    void getKeyValuesCallback(std::uint64_t requestId, bool ok, std::string body,
                              unsigned int status, EventProtocol* delegate);
};

}  // namespace NIMB
