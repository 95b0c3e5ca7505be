#include "vtr/QueryChain.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <ostream>
#include <utility>

#include "internal/model/Container.h"
#include "internal/model/Filter.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/queries/QueryChain.h"
#include "internal/queries/QueryResult.h"
#include "vtr/Container.h"
#include "vtr/Filter.h"
#include "vtr/QueryChainImpl.h"
#include "vtr/QueryResult.h"
#include "vtr/delegate/VtnQueryDelegates.h"
#include "vtr/detail/Preconditions.h"
#include "vtr/detail/TextRefusal.h"
#include "vtr/util/AdditionalContext.h"
#include "vtr/util/Context.h"

namespace vtr {

namespace {

// The full signature of each join, as its failures name it.
namespace signature {
constexpr const char* kJoin =
    "vtr::QueryChain vtr::QueryChain::join(vtr::Container, std::string, std::string, "
    "vtr::QueryChain::JoinDelegatePtr)";
constexpr const char* kJoinConstraints =
    "vtr::QueryChain vtr::QueryChain::join(vtr::Container, std::string, std::string, "
    "vtr::Filter, vtr::QueryChain::JoinDelegatePtr)";
constexpr const char* kJoinForResults =
    "vtr::QueryChain vtr::QueryChain::join(vtr::Container, std::string, std::string, "
    "vtr::Container, vtr::QueryChain::JoinDelegatePtr)";
constexpr const char* kJoinBoth =
    "vtr::QueryChain vtr::QueryChain::join(vtr::Container, std::string, std::string, "
    "vtr::Filter, vtr::Container, vtr::QueryChain::JoinDelegatePtr)";
}  // namespace signature

// Set by a join of QueryChainExt for the one base join it makes on this thread.
thread_local const char* delegatedFromFn = nullptr;

// The signature the join's failures name: the extended join's when one is being made on this
// thread (taken, so it serves one join), else `fnName`, which needs a delegate.
const char* checkDelegatePtr(const std::shared_ptr<delegate::JoinDelegate>& joinDelegate,
                             const char* fnName) {
    if (delegatedFromFn != nullptr) return std::exchange(delegatedFromFn, nullptr);
    if (joinDelegate == nullptr) {
        // "withoutjoinDelegate" is one word in this text, and callers may match it.
        throw QueryChain::Exception(
            "Not allowed to call method \"", fnName,
            "\" with a nullptr as joinDelegate argument. Use the similar join() method "
            "withoutjoinDelegate parameter");
    }
    return fnName;
}

// One join, any of the four shapes: the optional arguments are those the overload has.
struct JoinArguments {
    Container containerToQuery;
    std::string key1;
    std::string key2;
    std::optional<Filter> constraints;
    std::optional<Container> containerForResults;
};

void writeNameId(std::ostream& out, const Container& container) {
    out << container.name() << '(' << container.id() << ')';
}

// "Failed to join container with containerToQuery=docs(42), key1=\"a\", key2=\"b\"" and the
// overload's ending. Names and ids are read when the text is written.
util::Context::Writer joinWriter(const JoinArguments& arguments) {
    return [arguments](std::ostream& out) {
        util::AdditionalContext::print(out);
        out << "Failed to join container with containerToQuery=";
        writeNameId(out, arguments.containerToQuery);
        out << ", key1=\"" << arguments.key1 << "\", key2=\"" << arguments.key2 << '"';
        if (arguments.constraints) out << ", constraints=" << *arguments.constraints;
        if (arguments.containerForResults) {
            out << ", containerForResults=";
            writeNameId(out, *arguments.containerForResults);
        }
    };
}

QueryChain runJoin(const std::shared_ptr<QueryChain::Impl>& impl, JoinArguments arguments,
                   QueryChain::JoinDelegatePtr joinDelegate, const char* ownFnName) {
    const char* fnName = checkDelegatePtr(joinDelegate, ownFnName);
    detail::requireHandle(impl != nullptr && impl->peer != nullptr, "vtr::QueryChain", "*this");
    detail::requireHandle(static_cast<bool>(arguments.containerToQuery), "vtr::QueryChain",
                          "containerToQuery");
    detail::requireHandle(
        !arguments.containerForResults || static_cast<bool>(*arguments.containerForResults),
        "vtr::QueryChain", "containerForResults");
    // Only an extended join comes here without a delegate; on a chain whose query had no
    // QueryJoinDelegate its outcome would reach nobody.
    if (joinDelegate == nullptr && impl->joinReceiver == nullptr) {
        throw std::invalid_argument(std::string(fnName) +
                                    ": the chain has no QueryJoinDelegate to report to");
    }

    util::Context context(joinWriter(arguments), util::AdditionalContext::replaceFnName(fnName));
    // A join without a delegate of its own reports to the query's QueryJoinDelegate, if any.
    std::shared_ptr<VTN::ItemEventProtocol> adapter =
        joinDelegate == nullptr && impl->joinReceiver != nullptr
            ? delegate::createVtnQueryDelegate(impl->joinReceiver, std::move(context))
            : delegate::createVtnJoinDelegate(std::move(joinDelegate), std::move(context));

    // The join's query carries key2 and the constraints' query text: one it cannot carry is
    // refused as a join failure, and the chain goes on as before it.
    const std::string constraintsQuery =
        arguments.constraints ? arguments.constraints->getQuery() : std::string();
    if (auto refusal = detail::uncarriedText(
            {{"key2", arguments.key2}, {"constraints.query", constraintsQuery}})) {
        adapter->onJoinError(refusal->errorCode, std::move(refusal->reason),
                             std::move(refusal->message));
        return QueryChain(std::make_shared<QueryChain::Impl>(impl->peer, impl->joinReceiver));
    }
    std::shared_ptr<VTN::Container> toQuery = arguments.containerToQuery.getVtnPeerPtr();
    VTN::QueryChain& chain = *impl->peer;
    std::shared_ptr<VTN::QueryChain> joined;
    if (arguments.constraints && arguments.containerForResults) {
        joined = chain.join(std::move(toQuery), std::move(arguments.key1),
                            std::move(arguments.key2), *arguments.constraints->getVtnPeer(),
                            arguments.containerForResults->getVtnPeerPtr(), std::move(adapter));
    } else if (arguments.constraints) {
        joined = chain.join(std::move(toQuery), std::move(arguments.key1),
                            std::move(arguments.key2), *arguments.constraints->getVtnPeer(),
                            std::move(adapter));
    } else if (arguments.containerForResults) {
        joined = chain.join(std::move(toQuery), std::move(arguments.key1),
                            std::move(arguments.key2),
                            arguments.containerForResults->getVtnPeerPtr(), std::move(adapter));
    } else {
        joined = chain.join(std::move(toQuery), std::move(arguments.key1),
                            std::move(arguments.key2), std::move(adapter));
    }
    return QueryChain(std::make_shared<QueryChain::Impl>(std::move(joined), impl->joinReceiver));
}

}  // namespace

QueryChain::QueryChain(DefaultCtor) {}

QueryChain::QueryChain(std::shared_ptr<VTN::QueryChain> chain)
    : impl_(std::make_shared<Impl>(std::move(chain))) {}

QueryChain::QueryChain(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

QueryChain::~QueryChain() = default;

QueryChain::operator bool() const { return impl_ != nullptr && impl_->peer != nullptr; }

VTN::QueryChain& QueryChain::getVtnPeer() const {
    detail::requireHandle(static_cast<bool>(*this), "vtr::QueryChain", "*this");
    return *impl_->peer;
}

QueryResult QueryChain::getQueryResult() const {
    if (!*this) return QueryResult(DefaultCtor{});
    return QueryResult(impl_->peer->getQueryResult());
}

QueryChain QueryChain::join(Container containerToQuery, std::string key1, std::string key2,
                            JoinDelegatePtr joinDelegate) {
    return runJoin(impl_,
                   {std::move(containerToQuery), std::move(key1), std::move(key2), {}, {}},
                   std::move(joinDelegate), signature::kJoin);
}

QueryChain QueryChain::join(Container containerToQuery, std::string key1, std::string key2,
                            Filter constraints, JoinDelegatePtr joinDelegate) {
    return runJoin(impl_,
                   {std::move(containerToQuery), std::move(key1), std::move(key2),
                    std::move(constraints), {}},
                   std::move(joinDelegate), signature::kJoinConstraints);
}

QueryChain QueryChain::join(Container containerToQuery, std::string key1, std::string key2,
                            Container containerForResults, JoinDelegatePtr joinDelegate) {
    return runJoin(impl_,
                   {std::move(containerToQuery), std::move(key1), std::move(key2), {},
                    std::move(containerForResults)},
                   std::move(joinDelegate), signature::kJoinForResults);
}

QueryChain QueryChain::join(Container containerToQuery, std::string key1, std::string key2,
                            Filter constraints, Container containerForResults,
                            JoinDelegatePtr joinDelegate) {
    return runJoin(impl_,
                   {std::move(containerToQuery), std::move(key1), std::move(key2),
                    std::move(constraints), std::move(containerForResults)},
                   std::move(joinDelegate), signature::kJoinBoth);
}

void QueryChain::delegateFrom(const char* fnName) { delegatedFromFn = fnName; }

}  // namespace vtr
