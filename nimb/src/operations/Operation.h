#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/Document.h"
#include "records/Folder.h"
#include "records/OperationCode.h"
#include "operations/OperationRefusal.h"
#include "records/RecordPart.h"
#include "operations/RequestFootprint.h"

namespace NIMB {

// The kind of an operation, its `type()`. Web-share operations keep the base's value.
namespace OperationKind {
enum : std::int32_t {
    Base = 1,
    Folder = 2,
    File = 3,
    DataLoader = 4,
    Account = 5,
    Share = 6,
    Group = 7,
    API = 8,
};
}  // namespace OperationKind

// Uploads and downloads share a limit of their own in the scheduler.
inline bool isTransferCode(std::int32_t code) {
    return code == OperationCode::Upload || code == OperationCode::Download;
}

// The report of a request answered without being sent: each kind tells its callback the texts
// meant for it (a change of an item, a listing, a transfer).
struct UnsentFailure {
    std::uint32_t status = 0;
    std::string reason;
    std::string itemMessage;
    std::string loadMessage;
    std::uint32_t transferStatus = 0;
    std::string transferReason;
    std::string transferMessage;
};

// One queued web-service request. A kind derives from it, fills the records in its setups and
// sends its one request in `execute`.
//
// Not synchronised: an operation is touched by one thread at a time, the thread that builds,
// sets up and queues it, then its own operation thread. Once queued, its records must not
// change: the scheduler reads them when the operation is queued.
class Operation {
public:
    explicit Operation(std::uint64_t id);
    Operation(std::uint64_t id, std::uint64_t userId);
    virtual ~Operation();

    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // Sends the request, or reports once, through the kind's `refuse`, why it cannot go: the
    // step before it refused it, the kind lacks what it needs (`unready`), its call threw, or
    // its code has no request. The request's callback has run when this returns. An operation
    // nobody hears of (`hasCallback`) sends nothing; the base has none.
    virtual void execute();
    // The id in decimal.
    virtual std::string name() const;
    // What the request names, by role; the pending queue and the scheduler decide from it
    // alone. The base names nothing but the containers it lies within.
    virtual RequestFootprint footprint() const;
    // Every id the request names takes `rewrite(id)`, and every owner (the user it is sent
    // for, the records' owners, a listing's user) takes `owner(current)`.
    using IdRewrite = std::function<std::uint64_t(std::uint64_t)>;
    virtual void rewriteIds(const IdRewrite& rewrite, const IdRewrite& owner);
    // Reports, without sending, that the request cannot go: by default the kind's `refuse`
    // with the texts meant for it (`unsentRefusal`). Never throws.
    virtual void failUnsent(const UnsentFailure& failure) noexcept;
    // The containers above what the request is about, as the cache knows them when it is
    // made: a removal or move of one of them keeps its order with this request.
    void within(std::vector<std::uint64_t> containers) { within_ = std::move(containers); }

    std::uint64_t id() const { return id_; }
    void id(std::uint64_t id) { id_ = id; }
    std::int32_t type() const { return type_; }
    std::int32_t persistenceOperation() const { return persistenceOperation_; }
    std::int32_t itemType() const { return itemType_; }
    void itemType(std::int32_t itemType) { itemType_ = itemType; }

    // Keeps `holder` alive as long as the operation: the link through which its callback
    // reaches an object that may end before the answer arrives.
    void keepAlive(std::shared_ptr<void> holder) { keepAlive_ = std::move(holder); }

    // The user the request is sent for; a request built before log-in gets it when released.
    std::uint64_t userId() const { return userId_; }
    void userId(std::uint64_t userId) { userId_ = userId; }

    // The items most kinds name live in these records; each kind's `footprint` says in which
    // role, and `rewriteIds` rewrites them once the service has confirmed them.
    Folder folder() const { return folder_.read(); }
    void folder(Folder folder) { folder_.write() = std::move(folder); }
    Document document() const { return document_.read(); }
    void document(Document document) { document_.write() = std::move(document); }
    // A step a kind runs on the operation's own thread as its `execute` begins, once every
    // earlier operation it waited for has been answered and applied: it may correct the
    // records from what those answers changed (where a refused move left a folder, say), or
    // refuse the request, which is then reported with that refusal and never sent.
    using BeforeExecute = std::function<std::optional<OperationRefusal>(Operation&)>;
    void beforeExecute(BeforeExecute step) { beforeExecute_ = std::move(step); }

protected:
    std::int32_t type_ = OperationKind::Base;
    std::uint64_t id_;
    // Most kinds carry one of the two, and a burst of requests queues thousands of operations.
    RecordPart<Folder> folder_;
    RecordPart<Document> document_;
    std::string path_;  // local directory of a file transfer ("": the working folder)
    std::int32_t persistenceOperation_ = OperationCode::None;
    std::uint64_t userId_ = 0;
    std::int32_t itemType_ = 0;

    // What each kind says of itself to `execute` and `failUnsent`.
    //
    // Whether anybody hears of the request.
    virtual bool hasCallback() const { return false; }
    // Whether the session applies the answer before a later request on what it names may go:
    // the answer's arrival is then announced once it is applied (AnswerArrival::Settling).
    virtual bool settlesBeforeReport() const { return false; }
    // Why the request cannot go as it was set up (no service, arguments missing); none when
    // it can.
    virtual std::optional<OperationRefusal> unready() const { return std::nullopt; }
    // Makes the kind's one service call; false when its code has no request.
    virtual bool callService() { return false; }
    // The kind's one failure report to its callback. May throw; the callers keep it in.
    virtual void refuse(const OperationRefusal& /*refusal*/) {}
    // The texts of an unsent failure meant for this kind's callback.
    virtual OperationRefusal unsentRefusal(const UnsentFailure& failure) const {
        return {failure.status, failure.reason, failure.itemMessage};
    }

private:
    std::vector<std::uint64_t> within_;
    std::shared_ptr<void> keepAlive_;
    BeforeExecute beforeExecute_;
};

}  // namespace NIMB
