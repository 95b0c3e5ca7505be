/*
 * Logs the calls that items and objects make on their hub, so a test can check which call was made
 * and with what arguments. A method writes its line and returns at once: nothing is queried,
 * transferred or cached, and no delegate is called back, so a test must not wait for a report.
 * Apart from two methods that hand back their argument, pointer results are null, and the calling
 * code has to cope with that. Delegates reach the log as raw pointers, so the recorder does not
 * keep them alive.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/model/Container.h"
#include "internal/model/Filter.h"
#include "internal/model/Item.h"
#include "internal/model/Object.h"
#include "internal/model/ObjectUpdater.h"
#include "support/CallLog.h"

// A hub that only records what the items hand to it, one line per call in `log`. Items are
// written as "id/parentId/oldParentId/name/path"; a reference argument that is the item
// itself as "same"; delegates as "cb" or "null". It answers with empty results, except
// callCreateObject, which hands back the object it was given.
//
// Thread safety: safe for concurrent use (the log locks itself; nothing else is written).
class RecordingObjectUpdater : public VTN::ObjectUpdater {
public:
    CallLog log;

    // Slashes inside a name or path are not escaped: id 7, parent 3, old parent 3, name "a.txt"
    // and path "/docs" give "7/3/3/a.txt//docs".
    static std::string describe(const VTN::Item& item) {
        return std::to_string(item.id()) + "/" + std::to_string(item.parentId()) + "/" +
               std::to_string(item.oldParentId()) + "/" + item.name() + "/" + item.path();
    }
    // Compares addresses, not contents: a separate item with equal fields is written out in full.
    // The text is about `reference`; `item` serves just for the comparison.
    static std::string describe(const VTN::Item& item, const VTN::Item& reference) {
        return &item == &reference ? "same" : describe(reference);
    }

    std::shared_ptr<VTN::Account> accountPointer() override {
        log.add("accountPointer");
        return nullptr;
    }
    // The object is dereferenced for the log, so it must not be null. The same pointer comes back,
    // not a copy, so the caller goes on with its own object.
    std::shared_ptr<VTN::Object> callCreateObject(
        std::shared_ptr<VTN::Object> object, std::uint32_t code,
        std::shared_ptr<VTN::ItemEventProtocol> delegate) override {
        log.add("callCreateObject", describe(*object), object->keyValues(), code, delegate.get());
        return object;
    }
    // `reference` is logged relative to `object`, so passing the object twice shows as "same". The
    // weak pointer is left unnamed and does not appear in the log.
    void changeObject(VTN::Object& object, VTN::Object& reference, std::uint32_t code,
                      std::shared_ptr<VTN::ItemEventProtocol> delegate,
                      std::weak_ptr<VTN::Object>) override {
        log.add("changeObject", describe(object), describe(object, reference), code,
                delegate.get());
    }
    void beginListening(std::uint64_t id, bool folder) override {
        log.add("beginListening", id, folder);
    }
    // Logged under the same name as the overload above; the extra owner id in the middle tells
    // them apart.
    void beginListening(std::uint64_t id, std::uint64_t ownerId, bool folder) override {
        log.add("beginListening", id, ownerId, folder);
    }
    void stopListening(std::uint64_t id) override { log.add("stopListening", id); }
    std::shared_ptr<VTN::QueryChain> query(
        std::uint64_t containerId, std::shared_ptr<VTN::ItemEventProtocol> delegate) override {
        log.add("query", containerId, delegate.get());
        return nullptr;
    }
    // The filter's query text sits between the id and the delegate, which sets this line apart
    // from the unfiltered query.
    std::shared_ptr<VTN::QueryChain> query(
        std::uint64_t containerId, VTN::Filter filter,
        std::shared_ptr<VTN::ItemEventProtocol> delegate) override {
        log.add("query", containerId, filter.getQuery(), delegate.get());
        return nullptr;
    }
    std::shared_ptr<VTN::QueryChain> queryWithPath(
        std::string path, std::shared_ptr<VTN::ItemEventProtocol> delegate,
        std::uint64_t startContainerId) override {
        // Here the delegate comes before the start container, following the parameter order and
        // not the delegate-last order of query().
        log.add("queryWithPath", path, delegate.get(), startContainerId);
        return nullptr;
    }
    void queryACL(std::uint64_t itemId, std::shared_ptr<VTN::ItemEventProtocol> delegate) override {
        log.add("queryACL", itemId, delegate.get());
    }
    void share(std::uint64_t id, VTN::Item& item,
               std::shared_ptr<VTN::ShareEventProtocol> delegate) override {
        log.add("share", id, describe(item), delegate.get());
    }
    // Nothing is cached: the container passed in comes straight back. It is dereferenced for the
    // log, so it must not be null.
    std::shared_ptr<VTN::Container> addContainerToCache(
        std::shared_ptr<VTN::Container> container) override {
        log.add("addContainerToCache", describe(*container));
        return container;
    }
    std::shared_ptr<VTN::Container> changeItem(
        VTN::Item& item, VTN::Container& reference, std::uint32_t code,
        std::shared_ptr<VTN::ItemEventProtocol> delegate) override {
        log.add("changeItem", describe(item), describe(item, reference), code, delegate.get());
        return nullptr;
    }
    std::shared_ptr<VTN::Object> uploadFile(
        VTN::Item& item, const std::string& folder,
        std::shared_ptr<VTN::TransferUploadEventProtocol> delegate) override {
        // ownerId() is logged on its own because describe() leaves it out.
        log.add("uploadFile", describe(item), item.ownerId(), folder, delegate.get());
        return nullptr;
    }
    // Takes no ownership of `data`: the pointer and size go to the log, and the buffer is not
    // freed here.
    std::shared_ptr<VTN::Object> uploadData(
        VTN::Item& item, std::uint64_t size, unsigned char* data,
        std::shared_ptr<VTN::TransferUploadEventProtocol> delegate) override {
        log.add("uploadData", describe(item), item.ownerId(), size, data, delegate.get());
        return nullptr;
    }
    std::shared_ptr<VTN::Object> uploadItem(
        VTN::Item& item, const std::string& localPath, std::uint64_t streamId,
        std::shared_ptr<VTN::TransferUploadEventProtocol> delegate) override {
        log.add("uploadItem", describe(item), localPath, streamId, delegate.get());
        return nullptr;
    }
    std::shared_ptr<VTN::Object> downloadObject(
        VTN::Object& object, const std::optional<std::string>& folder,
        std::shared_ptr<VTN::TransferDownloadEventProtocol> delegate, std::uint64_t streamId,
        std::uint64_t length) override {
        // `folder` is passed on as the optional, so a missing folder is not turned into an empty
        // string first.
        log.add("downloadObject", describe(object), folder, delegate.get(), streamId, length);
        return nullptr;
    }
    std::shared_ptr<VTN::Container> createContainer(
        std::uint64_t parentId, const std::string& name,
        std::shared_ptr<VTN::ItemEventProtocol> delegate) override {
        log.add("createContainer", parentId, name, delegate.get());
        return nullptr;
    }
    // The four ids have the same type, so a mix-up compiles; the log keeps them as temporary then
    // real, for root and then inbox.
    void accountLogin(std::uint64_t rootTemporaryId, std::uint64_t rootId,
                      std::uint64_t inboxTemporaryId, std::uint64_t inboxId,
                      std::vector<NIMB::Group> groups) override {
        log.add("accountLogin", rootTemporaryId, rootId, inboxTemporaryId, inboxId, groups);
    }
    // Neither manager lookup is logged, and both give null, so code that goes through them must
    // check first.
    VTN::ShareManager* shareManager() override { return nullptr; }
    VTN::PublishManager* publishManager() override { return nullptr; }
    void downloadByName(std::uint64_t parentId, std::string name, std::string localPath,
                        std::shared_ptr<VTN::TransferDownloadEventProtocol> delegate,
                        std::uint64_t streamId) override {
        log.add("downloadByName", parentId, name, localPath, delegate.get(), streamId);
    }
    std::shared_ptr<VTN::QueryChain> handleJoin(
        std::shared_ptr<VTN::QueryChainInternal> chain, VTN::Filter filter,
        std::shared_ptr<VTN::QueryResult> result,
        std::shared_ptr<VTN::ItemEventProtocol> delegate) override {
        // Chain and result are logged by pointer; nothing is read from them, so null is accepted
        // for both.
        log.add("handleJoin", chain.get(), filter.getQuery(), result.get(), delegate.get());
        return nullptr;
    }
    std::shared_ptr<VTN::QueryResult> search(
        std::string text, std::uint64_t containerId,
        std::shared_ptr<VTN::ItemEventProtocol> delegate) override {
        log.add("search", text, containerId, delegate.get());
        return nullptr;
    }
    std::shared_ptr<VTN::QueryResult> search(
        VTN::Filter filter, std::uint64_t containerId,
        std::shared_ptr<VTN::ItemEventProtocol> delegate) override {
        // Logged as searchFilter, so the line shows which overload ran even though both are called
        // search.
        log.add("searchFilter", filter.getQuery(), containerId, delegate.get());
        return nullptr;
    }
    void unsubscribe(std::uint64_t itemId,
                     std::shared_ptr<VTN::SubscribeEventProtocol> delegate) override {
        log.add("unsubscribe", itemId, delegate.get());
    }
};
