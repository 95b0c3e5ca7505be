#pragma once

#include <memory>
#include <string>

#include "vtr/Container.h"
#include "vtr/ItemImpl.h"
#include "vtr/QueryAsyncRetType.h"

namespace vtr {

// The implementation behind a container handle; its peer is an internal container (or none).
// The container's operations are written here, each once in its asynchronous form.
class Container::Impl : public Item::Impl {
public:
    using Item::Impl::Impl;
    ~Impl() override;

    // The internal container; throws std::logic_error when there is none.
    std::shared_ptr<VTN::Container> getVtnContainerPeerPtr() const;

    // The lookups, each written once asynchronously; `fnName` is the public overload's.
    template <typename DelegatePtr>
    typename QueryAsyncRetType<DelegatePtr, false>::Type queryAsync(DelegatePtr delegate,
                                                                    const char* fnName);
    template <typename DelegatePtr>
    typename QueryAsyncRetType<DelegatePtr, false>::Type queryAsync(Filter filter,
                                                                    DelegatePtr delegate,
                                                                    const char* fnName);
    QueryChain queryWithPathAsync(std::string relativePath, delegate::QueryDelegatePtr delegate,
                                  const char* fnName);
    QueryResult searchAsync(std::string tags, delegate::QueryDelegatePtr delegate,
                            const char* fnName);
    QueryResult searchAsync(Filter filter, delegate::QueryDelegatePtr delegate,
                            const char* fnName);
    // `error` null: throws on failure.
    util::Optional<QueryResult> queryWithPathSync(std::string relativePath, QueryError* error,
                                                  const char* fnName);
    util::Optional<QueryResult> searchSync(std::string tags, QueryError* error,
                                           const char* fnName);
    util::Optional<QueryResult> searchSync(Filter filter, QueryError* error, const char* fnName);

private:
    // This implementation, kept alive by the failure texts that name it.
    std::shared_ptr<const Impl> self() const;
};

}  // namespace vtr
