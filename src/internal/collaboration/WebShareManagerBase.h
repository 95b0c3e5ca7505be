#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/model/Account.h"
#include "internal/cache/AnswerSequence.h"
#include "internal/cache/Change.h"
#include "internal/cache/ChangeManager.h"
#include "internal/items/ContainerInternal.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/cache/InternalRequest.h"
#include "internal/model/ItemType.h"
#include "internal/cache/ManagerContext.h"
#include "internal/items/ObjectInternal.h"
#include "internal/queries/QueryResultInternal.h"
#include "internal/collaboration/WebShareCallbackForwarder.h"
#include "operations/WebShareOperation.h"
#include "services/WebShareEventProtocol.h"
#include "services/WebShareServiceNetwork.h"
#include "threads/Mutex.h"

namespace VTN {

// What the publish and the subscribe manager share, written once. Both send web-share
// requests of their own request object, both turn the web shares of an answer into cached
// items that carry a record (a publication or a subscription), and both keep a map from the
// record's id to the item that carries it. `Traits` states what differs:
//
//     struct Traits {
//         using Record = Publish;              // what an item carries
//         using Made = PublishInternal;        // built from one Source
//         using Source = NIMB::WebShare;       // one element of an answer
//         using Delegate = PublishEventProtocol;
//         static const NIMB::WebShare& webShareOf(const Source&);
//         static std::shared_ptr<Delegate>& delegateOf(Change&);
//         static std::uint64_t idOf(const Record&);
//         template <class I> static std::shared_ptr<Record> carried(const I& item);
//         // `path`: "/" for a folder, "/" and the name for a document.
//         template <class I> static void carry(I& item, std::shared_ptr<Record>, std::string path);
//     };
//
// Requests: one record under a new operation id first (ids 0, the operation code, state 1,
// item type 8, the caller's delegate), then the operation through the pending queue, which
// holds a publication of an item still being created (ManagerContext::sendOrHold). Answers: a request
// whose record is gone (the session ended and answered it already) is dropped whole; the
// delegate is called last, with no lock held, and an exception it throws stays here. Web-share
// reports a manager does not answer do nothing.
//
// Lifetime: the operations call back through a forwarder and a link, never through the
// manager itself. The most-derived destructor calls `endAnswers` first, so that no answer runs
// in a half-destroyed manager; later answers are dropped.
//
// Safe for concurrent use. `itemsMutex_` guards the map and the fill flag; it is taken before
// the directory cache's item lock and the items' own locks, and never held while a delegate,
// the scheduler or the network is called.
template <class Traits>
class WebShareManagerBase : public ManagerContext, public virtual NIMB::WebShareEventProtocol {
public:
    using Record = typename Traits::Record;
    using Source = typename Traits::Source;
    using Delegate = typename Traits::Delegate;

    // Every failure of these requests names a container.
    static constexpr std::int32_t kItemType = static_cast<std::int32_t>(ItemType::Container);

    WebShareManagerBase(std::shared_ptr<Account> account, ChangeManager* changeManager,
                        std::shared_ptr<const CurrentCache> cache, ObjectUpdater* objectUpdater)
        : ManagerContext(std::move(account), changeManager, std::move(cache), objectUpdater),
          service_(std::make_shared<NIMB::WebShareServiceNetwork>()),
          link_(std::make_shared<WebShareCallbackForwarder::Link>(this)),
          forwarder_(std::make_shared<WebShareCallbackForwarder>(link_, stop_)) {}
    ~WebShareManagerBase() override { endAnswers(); }

    // The cached folder (type 8) or document (type 4) of that id into the matching
    // out-parameter; both stay empty for anything else.
    void getItem(std::uint64_t id, std::shared_ptr<ContainerInternal>& container,
                 std::shared_ptr<ObjectInternal>& object) const {
        const std::shared_ptr<DirectoryCache> cache = directoryCache();
        const std::shared_ptr<ItemInternal> item = cache ? cache->getItemInternal(id) : nullptr;
        if (item == nullptr) {
            return;
        }
        switch (item->type()) {
        case ItemType::Container:
            container = std::dynamic_pointer_cast<ContainerInternal>(item);
            break;
        case ItemType::Object:
            object = std::dynamic_pointer_cast<ObjectInternal>(item);
            break;
        default:
            break;
        }
    }

    // The reports neither manager answers; each manager overrides its own four.
    void onListMyWebShares(std::uint64_t, std::uint32_t, std::uint64_t,
                           std::vector<NIMB::WebShare>) override {}
    void onGetWebShare(std::uint64_t, std::uint32_t, std::uint64_t, NIMB::WebShare) override {}
    void onListMyFavorites(std::uint64_t, std::uint32_t, std::uint64_t,
                           std::vector<NIMB::Favorite>) override {}
    void onGetFavorite(std::uint64_t, std::uint32_t, std::uint64_t, NIMB::Favorite) override {}
    void onPublishItem(std::uint64_t, std::uint32_t, std::uint64_t, NIMB::WebShare) override {}
    void onUnpublishItem(std::uint64_t, std::uint32_t, std::uint64_t, std::uint64_t) override {}
    void onPropertiesChanged(std::uint64_t, std::uint32_t, std::uint64_t,
                             std::uint64_t) override {}
    void onSubscribeToItem(std::uint64_t, std::uint32_t, std::uint64_t, NIMB::Favorite) override {}
    void onUnsubscribeFromItem(std::uint64_t, std::uint32_t, std::uint64_t,
                               std::uint64_t) override {}
    void onWebShareError(std::uint64_t, std::int32_t, std::uint32_t, std::uint32_t,
                         std::uint32_t, std::string, std::string) override {}

protected:
    // How the items of an answer enter the map.
    enum class Enter {
        Never,        // attach the records only
        WhenFilling,  // only when the fill flag is set, which this clears
        Always,
    };
    // How an item that already carries a record takes a new one.
    enum class Arrival {
        // A listing: the item keeps what it carries; the map keeps an id it already holds.
        Listed,
        // The answer to the caller's own request: the new record replaces the earlier one and
        // the item's map entry moves to the new id, so that the item is listed once and a
        // withdrawal withdraws what was just made.
        Answered,
    };

    // Drops every later answer and waits for those running on other threads. Called first by
    // the most-derived destructor; calling it again does nothing more.
    void endAnswers() { link_->disconnect(); }

    // Records the request and queues its operation, built for `filter` and finished by
    // `setUp`. A request about an item keeps the item on its record.
    template <class Filter, class SetUp>
    void send(std::uint32_t code, std::shared_ptr<Delegate> delegate, const Filter& filter,
              SetUp&& setUp, std::shared_ptr<Item> item = nullptr) {
        Change change(0, 0, code, Change::kPending);
        change.itemType(kItemType);
        change.item = std::move(item);
        Traits::delegateOf(change) = std::move(delegate);
        const std::uint64_t userId = account_->userId();
        InternalRequest::send(
            *changeManager_, std::move(change),
            [&](std::uint64_t id) -> NIMB::Operation* {
                auto operation = std::make_unique<NIMB::WebShareOperation>(
                    id, userId, filter, static_cast<std::int32_t>(code), forwarder_.get());
                operation->setService(service_);
                setUp(*operation);
                return operation.release();
            },
            forwarder_, true, [this](NIMB::Operation* operation) { this->sendOrHold(operation); });
    }

    // The delegate of the request's record into `delegate`; false when no record waits under
    // the id, and the answer is then dropped whole.
    // The item the record names goes to `item`, when given.
    bool takeRecord(std::uint64_t requestId, std::shared_ptr<Delegate>& delegate,
                    std::shared_ptr<Item>* item = nullptr) {
        std::optional<Change> change = changeManager_->take(requestId);
        if (!change) {
            return false;
        }
        delegate = std::move(Traits::delegateOf(*change));
        if (item != nullptr) {
            *item = std::move(change->item);
        }
        return true;
    }

    // Gives the first folder of each source's web share, or else its first document, a record
    // made from the source, and returns those items in order; a web share that names neither
    // yields none. Further folders and documents are not looked at. The ids of the records an
    // answered arrival took off its items go to `replaced`, when given.
    std::vector<std::shared_ptr<Item>> attach(std::vector<Source>& sources, Arrival arrival,
                                              Enter enter,
                                              std::vector<std::uint64_t>* replaced = nullptr) {
        std::vector<std::shared_ptr<Item>> items;
        const std::shared_ptr<DirectoryCache> cache = directoryCache();
        if (cache == nullptr) {
            return items;
        }
        // One lock for the whole answer: no other answer of this manager attaches or withdraws
        // in between, so what an item carries and what the map says about it stay one story.
        NIMB::MutexLock lock(itemsMutex_);
        const bool entering =
            enter == Enter::Always || (enter == Enter::WhenFilling && std::exchange(fill_, false));
        for (Source& source : sources) {
            const NIMB::WebShare& webShare = Traits::webShareOf(source);
            std::shared_ptr<Item> item;
            std::shared_ptr<Record> kept;
            if (!webShare.folders.empty()) {
                auto folder = cache->getOrCreateContainerInternal(webShare.folders.front());
                kept = carryLocked(*folder, source, arrival, "/", replaced);
                item = folder;
            } else if (!webShare.documents.empty()) {
                auto document = cache->getOrCreateObjectInternal(webShare.documents.front());
                kept = carryLocked(*document, source, arrival, "/" + document->name(), replaced);
                item = document;
            } else {
                continue;
            }
            if (entering) {
                enterLocked(Traits::idOf(*kept), item, arrival);
            }
            items.push_back(std::move(item));
        }
        return items;
    }

    // Takes the entry of `id` out of the map and drops the record from its item and from the
    // cached item of the same id (after a cleared cache they differ), each only while it still
    // carries that record. Returns the item's id, or 0 when the map has no such entry. A
    // request about an item names it as `named`: its record goes from that item too, so that
    // what the item carries from a listing alone is withdrawn with it.
    std::uint64_t detach(std::uint64_t id, const std::shared_ptr<Item>& named = nullptr) {
        NIMB::MutexLock lock(itemsMutex_);
        if (named != nullptr) {
            std::shared_ptr<ContainerInternal> container;
            std::shared_ptr<ObjectInternal> object;
            getItem(named->id(), container, object);
            dropLocked(container, id);
            dropLocked(object, id);
            dropLocked(std::dynamic_pointer_cast<ContainerInternal>(named), id);
            dropLocked(std::dynamic_pointer_cast<ObjectInternal>(named), id);
        }
        const auto found = items_.find(id);
        if (found == items_.end()) {
            return 0;
        }
        const std::shared_ptr<Item> item = found->second;
        const std::uint64_t itemId = item->id();
        std::shared_ptr<ContainerInternal> container;
        std::shared_ptr<ObjectInternal> object;
        getItem(itemId, container, object);
        dropLocked(container, id);
        dropLocked(object, id);
        dropLocked(std::dynamic_pointer_cast<ContainerInternal>(item), id);
        dropLocked(std::dynamic_pointer_cast<ObjectInternal>(item), id);
        items_.erase(found);
        return itemId;
    }

    // The items of the map, in its order. An item the service removed leaves the map here,
    // unless the cache holds an item of its id again: a removal takes its publications and
    // subscriptions along, whether this session or another client removed it.
    std::vector<std::shared_ptr<Item>> mapItems() {
        const std::shared_ptr<DirectoryCache> cache = directoryCache();
        NIMB::MutexLock lock(itemsMutex_);
        std::vector<std::shared_ptr<Item>> items;
        items.reserve(items_.size());
        for (auto entry = items_.begin(); entry != items_.end();) {
            const auto item = std::dynamic_pointer_cast<ItemInternal>(entry->second);
            if (item != nullptr && item->removedAtService() &&
                (cache == nullptr || cache->getItemInternal(item->id()) == nullptr)) {
                entry = items_.erase(entry);
                continue;
            }
            items.push_back(entry->second);
            ++entry;
        }
        return items;
    }

    // The next listing answer fills the map.
    void fillNextListing() {
        NIMB::MutexLock lock(itemsMutex_);
        fill_ = true;
    }
    bool fillsNextListing() const {
        NIMB::MutexLock lock(itemsMutex_);
        return fill_;
    }

    // A listing answer as a result of its own.
    static std::shared_ptr<QueryResult> resultOf(std::vector<std::shared_ptr<Item>> items) {
        auto result = std::make_shared<QueryResultInternal>();
        result->addItems(0, std::move(items));
        return result;
    }

    // Calls the delegate, when there is one, as every answer ends (`AnswerSequence`): the
    // last thing an answer does, once it is in the cache, so later work about its item may go
    // while the caller's code runs; the delegate may end the session, and this manager with
    // it, and what it throws stays here.
    template <class Call>
    static void report(const std::shared_ptr<Delegate>& delegate, Call&& call) noexcept {
        try {
            AnswerSequence::reportOnly([&] {
                if (delegate != nullptr) std::forward<Call>(call)(*delegate);
            });
        } catch (...) {
        }
    }

    const std::shared_ptr<NIMB::WebShareServiceNetwork> service_;

private:
    template <class ItemT>
    std::shared_ptr<Record> carryLocked(ItemT& item, Source& source, Arrival arrival,
                                        std::string path, std::vector<std::uint64_t>* replaced)
        REQUIRES(itemsMutex_) {
        std::shared_ptr<Record> kept = Traits::carried(item);
        if (kept == nullptr || arrival == Arrival::Answered) {
            const std::shared_ptr<Record> earlier = std::move(kept);
            kept = std::make_shared<typename Traits::Made>(source, objectUpdater_);
            if (earlier != nullptr && replaced != nullptr &&
                Traits::idOf(*earlier) != Traits::idOf(*kept)) {
                replaced->push_back(Traits::idOf(*earlier));
            }
        }
        // Written even when the item keeps its record, so that everything written with it (the
        // subscription's path record) always matches the record the item carries.
        Traits::carry(item, kept, std::move(path));
        return kept;
    }

    void enterLocked(std::uint64_t id, const std::shared_ptr<Item>& item, Arrival arrival)
        REQUIRES(itemsMutex_) {
        if (arrival == Arrival::Listed) {
            items_.emplace(id, item);
            return;
        }
        for (auto entry = items_.begin(); entry != items_.end();) {
            entry = entry->second == item ? items_.erase(entry) : std::next(entry);
        }
        items_[id] = item;
    }

    template <class ItemT>
    static void dropLocked(const std::shared_ptr<ItemT>& item, std::uint64_t id) {
        if (item == nullptr) {
            return;
        }
        const std::shared_ptr<Record> carried = Traits::carried(*item);
        if (carried != nullptr && Traits::idOf(*carried) == id) {
            Traits::carry(*item, nullptr, std::string());
        }
    }

    const std::shared_ptr<WebShareCallbackForwarder::Link> link_;
    const std::shared_ptr<WebShareCallbackForwarder> forwarder_;

    mutable NIMB::Mutex itemsMutex_;
    std::unordered_map<std::uint64_t, std::shared_ptr<Item>>
        items_ GUARDED_BY(itemsMutex_){initialMap()};
    bool fill_ GUARDED_BY(itemsMutex_) = false;

    static std::unordered_map<std::uint64_t, std::shared_ptr<Item>> initialMap() {
        std::unordered_map<std::uint64_t, std::shared_ptr<Item>> map;
        map.max_load_factor(1.0f);
        return map;
    }
};

}  // namespace VTN
