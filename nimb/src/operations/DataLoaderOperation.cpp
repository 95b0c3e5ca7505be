/*
 * Runs one listing over a filter it owns, as a search or a plain load, and reports a refusal
 * through the listing callback. The service must be set before the call, or unready refuses the
 * operation. While the operation waits, its ids can be replaced in the container list, in the
 * address and in the user id, so the request goes out with the ids known by then.
 */
#include "operations/DataLoaderOperation.h"

#include <cstdlib>
#include <string>
#include <utility>

namespace NIMB {

namespace {

// Every id in an address's path segments that `rewrite` changes, changed.
std::string rewrittenAddress(const std::string& address, const Operation::IdRewrite& rewrite) {
    // Splits at each slash and puts the pieces back unchanged except for whole-number segments.
    // With 12 mapped to 90, "a/12/b12" becomes "a/90/b12".
    std::string out;
    std::size_t start = 0;
    // The bound includes the size so that a trailing slash yields one last empty segment; the
    // slash itself was already written in the round before.
    while (start <= address.size()) {
        std::size_t end = address.find('/', start);
        if (end == std::string::npos) {
            end = address.size();
        }
        const std::string segment = address.substr(start, end - start);
        const bool digits = !segment.empty() &&
                            segment.find_first_not_of("0123456789") == std::string::npos;
        // The largest 64-bit id, 18446744073709551615, has 20 digits, so a longer number cannot be
        // an id.
        if (digits && segment.size() <= 20) {
            // A 20-digit number above the maximum comes back as the maximum; its spelling then
            // differs from the segment, which is kept as it was.
            const std::uint64_t id = std::strtoull(segment.c_str(), nullptr, 10);
            const std::uint64_t to = rewrite(id);
            // Only the exact spelling of an id: leading zeros or an overflow name none.
            out += to == id || std::to_string(id) != segment ? segment : std::to_string(to);
        } else {
            out += segment;
        }
        if (end < address.size()) {
            out += '/';
        }
        start = end + 1;
    }
    return out;
}

}  // namespace

DataLoaderOperation::DataLoaderOperation(std::uint64_t id, ItemFilter filter,
                                         ItemEventProtocol* callback)
    : Operation(id), filter_(std::move(filter)), callback_(callback) {
    type_ = OperationKind::DataLoader;
}

DataLoaderOperation::~DataLoaderOperation() = default;

void DataLoaderOperation::setService(DataService* service) { service_ = service; }

std::string DataLoaderOperation::name() const {
    return std::to_string(id_) + "type" + std::to_string(filter_.dataType);
}

RequestFootprint DataLoaderOperation::footprint() const {
    RequestFootprint footprint = Operation::footprint();
    // The containers go in as a list because one listing may cover several folders.
    footprint.listed = filter_.dataIds;
    return footprint;
}

void DataLoaderOperation::rewriteIds(const IdRewrite& rewrite, const IdRewrite& owner) {
    Operation::rewriteIds(rewrite, owner);
    for (std::uint64_t& id : filter_.dataIds) {
        id = rewrite(id);
    }
    if (!filter_.url.empty()) {
        filter_.url = rewrittenAddress(filter_.url, rewrite);
    }
    // The user id goes through the owner mapping, not the item mapping used for the ids above.
    filter_.userId = owner(filter_.userId);
}

std::optional<OperationRefusal> DataLoaderOperation::unready() const {
    if (service_ == nullptr) {
        return OperationRefusal::missing("a loader", persistenceOperation_);
    }
    return std::nullopt;
}

bool DataLoaderOperation::callService() {
    if (filter_.search) {
        service_->search(filter_.userId, filter_, callback_, id_);
    } else {
        service_->load(filter_.userId, filter_, callback_, id_);
    }
    return true;
}

// The operation has no code of its own, so the report names LoadItems, and the filter goes along
// to tell the receiver which listing failed.
void DataLoaderOperation::refuse(const OperationRefusal& refusal) {
    callback_->onLoadError(id_, filter_, OperationCode::LoadItems, refusal.code, refusal.reason,
                           refusal.message);
}

}  // namespace NIMB
