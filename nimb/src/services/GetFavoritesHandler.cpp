/*
 * Turns the summaries of a favourites listing into full records by fetching them one at a time and
 * then answering the listing's caller once. Each fetch reports back into this same object, which
 * leaves either a further entry in `fetched_` or a value in `failure_`; the loop reads those two
 * members straight after the call. This works only because a fetch reports on the calling thread
 * before it returns. `setListed` has to come before `run`.
 */
#include "services/GetFavoritesHandler.h"

#include <exception>
#include <utility>

#include "records/ItemType.h"
#include "records/OperationCode.h"
#include "services/WebShareServiceNetwork.h"

namespace NIMB {

namespace {

constexpr std::uint32_t kFetchOperation = OperationCode::GetFavorite;

}  // namespace

GetFavoritesHandler::GetFavoritesHandler(WebShareServiceNetwork* requests, std::uint64_t userId,
                                         WebShareEventProtocol* listingCallback,
                                         std::uint64_t listingRequestId)
    : requests_(requests),
      userId_(userId),
      listingCallback_(listingCallback),
      listingRequestId_(listingRequestId) {}

// Even an empty list counts as set: with no favourites the loop has nothing to fetch, and `run`
// reports success with an empty list instead of returning silently.
void GetFavoritesHandler::setListed(std::vector<Favorite> listed) { listed_ = std::move(listed); }

void GetFavoritesHandler::run() {
    if (!listed_) {
        return;
    }
    try {
        for (const Favorite& summary : *listed_) {
            // Comparing sizes shows whether this one fetch delivered: with 2 records held before
            // the call, 3 afterwards means success and 2 means silence. A recorded failure is
            // looked at first, so its own reason wins over "No answer".
            const std::size_t fetchedBefore = fetched_.size();
            // Fetches carry request id 0: they answer to this handler, never to a caller.
            requests_->getFavorite(userId_, summary.id, this, 0);
            if (failure_) {
                reportFailure(*failure_);
                return;
            }
            if (fetched_.size() == fetchedBefore) {
                // Every fetch reports; should one ever stay silent, the listing still owes
                // its caller an answer.
                reportFailure(Failure{ItemType::Container, kFetchOperation, kReportedState, 0,
                                      "No answer", "A favourite fetch made no report"});
                return;
            }
        }
    } catch (const std::exception& error) {
        reportFailure(Failure{ItemType::Container, kFetchOperation, kReportedState, 0,
                              error.what(), error.what()});
        return;
    } catch (...) {
        reportFailure(Failure{ItemType::Container, kFetchOperation, kReportedState, 0,
                              "Unknown error", "Unknown error"});
        return;
    }
    // A separate block, because a callback that throws inside the first one would land in its
    // handlers and cause a failure report after the success.
    try {
        listingCallback_->onListMyFavorites(listingRequestId_, kReportedState, userId_,
                                            std::move(fetched_));
    } catch (...) {
        // The report has been made; nothing may follow it.
    }
}

void GetFavoritesHandler::onGetFavorite(std::uint64_t, std::uint32_t, std::uint64_t,
                                        Favorite favorite) {
    fetched_.push_back(std::move(favorite));
}

void GetFavoritesHandler::onWebShareError(std::uint64_t, std::int32_t itemType,
                                          std::uint32_t operationCode, std::uint32_t state,
                                          std::uint32_t code, std::string reason,
                                          std::string message) {
    failure_ = Failure{itemType, operationCode, state, code, std::move(reason), std::move(message)};
}

// Also called from inside exception handlers in `run`, so nothing may escape from here.
void GetFavoritesHandler::reportFailure(const Failure& failure) noexcept {
    try {
        listingCallback_->onWebShareError(listingRequestId_, failure.itemType,
                                          failure.operationCode, failure.state, failure.code,
                                          failure.reason, failure.message);
    } catch (...) {
        // As above: one report, never a second.
    }
}

}  // namespace NIMB
