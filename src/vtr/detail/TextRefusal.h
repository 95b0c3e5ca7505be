#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vtr/KeyValues.h"
#include "vtr/delegate/Error.h"
#include "vtr/detail/AdapterCore.h"
#include "vtr/util/Context.h"

namespace vtr::detail {

// The one check of the caller's texts that a request carries, made by every public call that
// takes such a text before it starts anything:
//
//     auto adapter = adapterUnlessRefused<RenameAdapter>(std::move(delegate),
//                                                        std::move(context),
//                                                        uncarriedText({{"name", name}}));
//     if (!adapter) return;
//
// A refusal reaches the caller's delegate on the calling thread before the call returns, so
// the waiting forms throw it or fill it in like any other failure, and nothing is queued or
// sent. A text that reached the service unchecked could make it refuse the request, or be
// stored so that no later listing of its container parses.

// One caller text and the argument it came in, as a refusal names it.
struct CallText {
    std::string argument;
    std::string_view text;
};

// The first text that is not valid UTF-8 or holds a character XML cannot carry, refused with
// errorCodes::kInvalidText.
std::optional<delegate::Error> uncarriedText(const std::vector<CallText>& texts);

// An upload's name, which travels in a header as well: any control character (tab and line
// breaks included) would end the header, and is refused with errorCodes::kTransferFailed,
// the code such an upload has always failed with; so is a blank at either end, which the
// header would lose. Anything else as uncarriedText.
std::optional<delegate::Error> uncarriedHeaderText(const CallText& text);

// The texts of key values that go into the request: each value, named by its key. None when a
// key is not a valid element name: that refusal stays the key check's own.
std::vector<CallText> keyValueTexts(const KeyValues& keyValues);

// Reports `refusal` to the caller's delegate D now, as D's error (built from the Error and
// `extra`, e.g. the name and ids of a transfer); true when there was a refusal. A null
// delegate throws std::invalid_argument, as when the operation starts.
template <typename D, typename... Extra>
bool refused(const std::shared_ptr<D>& delegate, const util::Context& context,
             std::optional<delegate::Error> refusal, Extra&&... extra) {
    if (!refusal) return false;
    AdapterCore<D> core(delegate, util::Context(context));
    using Error = typename AdapterCore<D>::Error;
    if constexpr (std::is_same_v<Error, delegate::Error>) {
        core.fail(std::move(*refusal));
    } else if constexpr (sizeof...(Extra) == 0) {
        core.fail(Error(refusal->errorCode, std::move(refusal->reason),
                        std::move(refusal->message)));
    } else {
        core.fail(Error(std::move(*refusal), std::forward<Extra>(extra)...));
    }
    return true;
}

// The adapter A of an operation over the caller's delegate, or none when `refusal` holds: the
// delegate has then heard it, and the call returns without starting anything.
template <typename A, typename D>
std::shared_ptr<A> adapterUnlessRefused(std::shared_ptr<D> delegate, util::Context context,
                                        std::optional<delegate::Error> refusal) {
    if (refused(delegate, context, std::move(refusal))) return nullptr;
    return std::make_shared<A>(std::move(delegate), std::move(context));
}

}  // namespace vtr::detail
