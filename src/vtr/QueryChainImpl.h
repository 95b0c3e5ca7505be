#pragma once

#include <memory>
#include <utility>

#include "vtr/QueryChain.h"
#include "vtr/delegate/QueryDelegates.h"

namespace VTN {
class QueryChain;
}  // namespace VTN

namespace vtr {

// What a chain handle shares with its copies: the internal chain and, for the chain of a
// query made with a QueryJoinDelegate, that delegate, to which the chain's joins without a
// delegate of their own report. Fixed at construction.
class QueryChain::Impl {
public:
    explicit Impl(std::shared_ptr<VTN::QueryChain> peer,
                  std::shared_ptr<delegate::QueryJoinDelegate> joinReceiver = nullptr)
        : peer(std::move(peer)), joinReceiver(std::move(joinReceiver)) {}

    const std::shared_ptr<VTN::QueryChain> peer;
    const std::shared_ptr<delegate::QueryJoinDelegate> joinReceiver;
};

}  // namespace vtr
