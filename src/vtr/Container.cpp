#include "vtr/Container.h"

#include <ostream>
#include <utility>

#include "internal/Container.h"
#include "internal/Filter.h"
#include "internal/QueryChain.h"
#include "internal/QueryResult.h"
#include "internal/Vantrel.h"
#include "vtr/ContainerImpl.h"
#include "vtr/QuerySync.h"
#include "vtr/detail/QueryStart.h"
#include "vtr/detail/RunSync.h"

namespace vtr {

namespace {

// The lookups, numbered as they are declared.
constexpr const char* kLookup[17] = {
    "vtr::QueryChain vtr::Container::query(vtr::Container::QueryDelegatePtr)",
    "vtr::QueryChainExt vtr::Container::query(vtr::delegate::QueryJoinDelegatePtr)",
    "vtr::QueryChainSync vtr::Container::query()",
    "vtr::QueryChainSync vtr::Container::query(vtr::Container::QueryJoinError&)",
    "vtr::QueryChain vtr::Container::query(vtr::Filter, vtr::Container::QueryDelegatePtr)",
    "vtr::QueryChainExt vtr::Container::query(vtr::Filter, vtr::delegate::QueryJoinDelegatePtr)",
    "vtr::QueryChainSync vtr::Container::query(vtr::Filter)",
    "vtr::QueryChainSync vtr::Container::query(vtr::Filter, vtr::Container::QueryJoinError&)",
    "vtr::QueryChain vtr::Container::queryWithPath(std::string, vtr::delegate::QueryDelegatePtr)",
    "vtr::QueryResult vtr::Container::queryWithPath(std::string)",
    "vtr::util::Optional<vtr::QueryResult> vtr::Container::queryWithPath(std::string, "
    "vtr::Container::QueryError&)",
    "vtr::QueryResult vtr::Container::search(std::string, vtr::Container::QueryDelegatePtr)",
    "vtr::QueryResult vtr::Container::search(std::string)",
    "vtr::util::Optional<vtr::QueryResult> vtr::Container::search(std::string, "
    "vtr::Container::QueryError&)",
    "vtr::QueryResult vtr::Container::search(vtr::Filter, vtr::Container::QueryDelegatePtr)",
    "vtr::delegate::QueryDelegate::Success vtr::Container::search(vtr::Filter)",
    "vtr::util::Optional<vtr::QueryResult> vtr::Container::search(vtr::Filter, "
    "vtr::Container::SearchError&)",
};

}  // namespace

Container::Impl::~Impl() = default;

std::shared_ptr<VTN::Container> Container::Impl::getVtnContainerPeerPtr() const {
    return VTN::Vantrel::castContainer(peerPtr());
}

std::shared_ptr<const Container::Impl> Container::Impl::self() const {
    return std::static_pointer_cast<const Impl>(shared_from_this());
}

template <typename DelegatePtr>
typename QueryAsyncRetType<DelegatePtr, false>::Type Container::Impl::queryAsync(
    DelegatePtr delegate, const char* fnName) {
    std::shared_ptr<VTN::Container> peer = getVtnContainerPeerPtr();
    return detail::startQuery(
        [self = self(), peer](std::ostream& out) {
            out << "Failed to query container '" << self->nameId() << '\'';
        },
        fnName, std::move(delegate), [&](auto adapter) { return peer->query(std::move(adapter)); });
}

template <typename DelegatePtr>
typename QueryAsyncRetType<DelegatePtr, false>::Type Container::Impl::queryAsync(
    Filter filter, DelegatePtr delegate, const char* fnName) {
    std::shared_ptr<VTN::Container> peer = getVtnContainerPeerPtr();
    return detail::startQuery(
        [self = self(), filter](std::ostream& out) {
            out << "Failed to query container '" << self->nameId() << "', filter=" << filter;
        },
        fnName, std::move(delegate),
        [&](auto adapter) { return peer->query(*filter.getVtnPeer(), std::move(adapter)); });
}

template QueryChain Container::Impl::queryAsync(delegate::QueryDelegatePtr, const char*);
template QueryChainExt Container::Impl::queryAsync(delegate::QueryJoinDelegatePtr, const char*);
template QueryChain Container::Impl::queryAsync(Filter, delegate::QueryDelegatePtr, const char*);
template QueryChainExt Container::Impl::queryAsync(Filter, delegate::QueryJoinDelegatePtr,
                                                   const char*);

QueryChain Container::Impl::queryWithPathAsync(std::string relativePath,
                                               delegate::QueryDelegatePtr delegate,
                                               const char* fnName) {
    std::shared_ptr<VTN::Container> peer = getVtnContainerPeerPtr();
    return detail::startQuery(
        [self = self(), relativePath](std::ostream& out) {
            out << "Failed to query container '" << self->nameId() << "', relativePath=\""
                << relativePath << '"';
        },
        fnName, std::move(delegate), [&](auto adapter) {
            return peer->queryWithPath(std::move(relativePath), std::move(adapter));
        });
}

QueryResult Container::Impl::searchAsync(std::string tags, delegate::QueryDelegatePtr delegate,
                                         const char* fnName) {
    std::shared_ptr<VTN::Container> peer = getVtnContainerPeerPtr();
    return detail::startSearch(
        [self = self(), tags](std::ostream& out) {
            out << "Failed to search tags=\"" << tags << "\" in container '" << self->nameId()
                << '\'';
        },
        fnName, std::move(delegate),
        [&](auto adapter) { return peer->search(std::move(tags), std::move(adapter)); });
}

QueryResult Container::Impl::searchAsync(Filter filter, delegate::QueryDelegatePtr delegate,
                                         const char* fnName) {
    std::shared_ptr<VTN::Container> peer = getVtnContainerPeerPtr();
    return detail::startSearch(
        [self = self(), filter](std::ostream& out) {
            out << "Failed to search filter=\"" << filter << "\" in container '"
                << self->nameId() << '\'';
        },
        fnName, std::move(delegate),
        [&](auto adapter) { return peer->search(*filter.getVtnPeer(), std::move(adapter)); });
}

util::Optional<QueryResult> Container::Impl::queryWithPathSync(std::string relativePath,
                                                               QueryError* error,
                                                               const char* fnName) {
    return detail::runSync<delegate::QueryDelegate>(error, [&](auto waiting) {
        queryWithPathAsync(std::move(relativePath), std::move(waiting), fnName);
    });
}

util::Optional<QueryResult> Container::Impl::searchSync(std::string tags, QueryError* error,
                                                        const char* fnName) {
    return detail::runSync<delegate::QueryDelegate>(error, [&](auto waiting) {
        searchAsync(std::move(tags), std::move(waiting), fnName);
    });
}

util::Optional<QueryResult> Container::Impl::searchSync(Filter filter, QueryError* error,
                                                        const char* fnName) {
    return detail::runSync<delegate::QueryDelegate>(error, [&](auto waiting) {
        searchAsync(std::move(filter), std::move(waiting), fnName);
    });
}

Container::Container(DefaultCtor) : Item(DefaultCtor{}) {}

Container::Container(std::shared_ptr<VTN::Container> container)
    : Item(std::static_pointer_cast<Item::Impl>(
          std::make_shared<Impl>(std::shared_ptr<VTN::Item>(std::move(container))))) {}

Container::Impl& Container::getImpl() const { return castImpl<Impl>(); }

std::shared_ptr<VTN::Container> Container::getVtnPeerPtr() const {
    return getImpl().getVtnContainerPeerPtr();
}

QueryChain Container::query(QueryDelegatePtr d) {
    return getImpl().queryAsync(std::move(d), kLookup[0]);
}

QueryChainExt Container::query(delegate::QueryJoinDelegatePtr d) {
    return getImpl().queryAsync(std::move(d), kLookup[1]);
}

QueryChainSync Container::query() { return querySync(getImpl(), nullptr, kLookup[2]); }

QueryChainSync Container::query(QueryJoinError& error) {
    return querySync(getImpl(), &error, kLookup[3]);
}

QueryChain Container::query(Filter f, QueryDelegatePtr d) {
    return getImpl().queryAsync(std::move(f), std::move(d), kLookup[4]);
}

QueryChainExt Container::query(Filter f, delegate::QueryJoinDelegatePtr d) {
    return getImpl().queryAsync(std::move(f), std::move(d), kLookup[5]);
}

QueryChainSync Container::query(Filter f) {
    return querySync(getImpl(), nullptr, kLookup[6], std::move(f));
}

QueryChainSync Container::query(Filter f, QueryJoinError& error) {
    return querySync(getImpl(), &error, kLookup[7], std::move(f));
}

QueryChain Container::queryWithPath(std::string path, delegate::QueryDelegatePtr d) {
    return getImpl().queryWithPathAsync(std::move(path), std::move(d), kLookup[8]);
}

QueryResult Container::queryWithPath(std::string path) {
    return getImpl().queryWithPathSync(std::move(path), nullptr, kLookup[9]).value();
}

util::Optional<QueryResult> Container::queryWithPath(std::string path, QueryError& error) {
    return getImpl().queryWithPathSync(std::move(path), &error, kLookup[10]);
}

QueryResult Container::search(std::string tags, QueryDelegatePtr d) {
    return getImpl().searchAsync(std::move(tags), std::move(d), kLookup[11]);
}

QueryResult Container::search(std::string tags) {
    return getImpl().searchSync(std::move(tags), nullptr, kLookup[12]).value();
}

util::Optional<QueryResult> Container::search(std::string tags, QueryError& error) {
    return getImpl().searchSync(std::move(tags), &error, kLookup[13]);
}

QueryResult Container::search(Filter f, QueryDelegatePtr d) {
    return getImpl().searchAsync(std::move(f), std::move(d), kLookup[14]);
}

delegate::QueryDelegate::Success Container::search(Filter f) {
    return getImpl().searchSync(std::move(f), nullptr, kLookup[15]).value();
}

util::Optional<QueryResult> Container::search(Filter f, SearchError& error) {
    return getImpl().searchSync(std::move(f), &error, kLookup[16]);
}

}  // namespace vtr
