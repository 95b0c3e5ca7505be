#include "services/TagServiceNetwork.h"

#include <utility>
#include <vector>

#include "Network/HtmlUtils.h"
#include "parsers/XmlParser.h"
#include "records/ItemType.h"
#include "records/OperationCode.h"
#include "services/ReplyGuard.h"
#include "services/ServiceRequest.h"

namespace NIMB {

namespace {

// The code of a folder restore; the hub files tag-loading failures under it.
constexpr std::uint32_t kTagOperation = OperationCode::Restore;

// Kept word for word, grammar included: callers may compare them.
ServiceError getTagsError(const ServiceReply& reply) {
    return ServiceError{reply.status, "getTags error",
                        "a error occured while getting tags occured"};
}

const FailureWording& tagWording() {
    // Never destroyed: an operation may still report while the process exits.
    static const FailureWording& wording = *new FailureWording{
        getTagsError,
        [](const ServiceReply&, const Fault& fault) { return FailureWording::faultFields(fault); },
        getTagsError};
    return wording;
}

void reportError(ItemEventProtocol* events, std::uint64_t requestId, const ServiceError& error) {
    events->onItemError(requestId, ItemType::Tag, kTagOperation, kReportedState, error.code,
                        error.reason, error.message);
}

}  // namespace

void TagServiceNetwork::load(std::uint64_t userId, ItemFilter filter, ItemEventProtocol* delegate,
                             std::uint64_t requestId) {
    getKeyValues(userId, std::move(filter), delegate, requestId);
}

void TagServiceNetwork::search(std::uint64_t, ItemFilter, ItemEventProtocol* delegate,
                               std::uint64_t requestId) {
    // Sends nothing; without this report the caller would wait for ever.
    reportError(delegate, requestId,
                ServiceError{400, "Not supported", "Tag listings cannot be searched"});
}

void TagServiceNetwork::getKeyValues(std::uint64_t userId, ItemFilter filter,
                                     ItemEventProtocol* delegate, std::uint64_t requestId) {
    if (filter.dataIds.empty()) {
        reportError(delegate, requestId,
                    ServiceError{400, "No container", "The filter names no container to list"});
        return;
    }
    // The expression is a query value: "&", "#" or a blank in it would cut the address.
    const std::string uri = "/v1/tags/" + std::to_string(filter.dataIds.front()) + "/?tag=" +
                            Html::Utils::encodeURIComponent(filter.query) +
                            "&count=" + std::to_string(filter.count) +
                            "&offset=" + std::to_string(filter.offset);
    auto connection = ServiceRequest::open(
        userId, delegate,
        ServiceRequest::bind(this, &TagServiceNetwork::getKeyValuesCallback, requestId));
    ServiceRequest::sendGet(connection, uri);
}

void TagServiceNetwork::getKeyValuesCallback(std::uint64_t requestId, bool ok, std::string body,
                                             unsigned int status, EventProtocol* delegate) {
    auto* events = dynamic_cast<ItemEventProtocol*>(delegate);
    if (events == nullptr) {
        return;
    }
    const ReplyGuard guard(tagWording(), [events, requestId](const ServiceError& error) {
        reportError(events, requestId, error);
    });
    const ServiceReply reply{ok, std::move(body), status};
    // Stricter than the other requests: any status above 200 is a failure, whatever the body
    // holds, and it is checked before the fault.
    if (ok && status > 200) {
        guard.fail(getTagsError(reply));
        return;
    }
    struct Page {
        std::vector<Tag> tags;
        std::uint64_t total = 0;
        std::uint64_t startIndex = 0;
        std::uint64_t itemsPerPage = 0;
    };
    guard.handle(
        reply,
        [](const ServiceReply& received) {
            Page page;
            page.tags = XmlParser::xmlToTags(received.body);
            XmlParser::fetchOpenSearchTotals(received.body, page.total, page.startIndex,
                                             page.itemsPerPage);
            // A reply without totals, or with stale ones, still counts what it holds.
            if (page.total < page.tags.size()) {
                page.total = page.tags.size();
            }
            return page;
        },
        [events, requestId](Page& page) {
            events->onKeyValuesLoaded(requestId, std::move(page.tags), page.total,
                                      page.startIndex, page.itemsPerPage);
        });
}

}  // namespace NIMB
