#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <utility>

#include "vtr/Account.h"
#include "vtr/Container.h"
#include "vtr/Filter.h"
#include "vtr/KeyValues.h"
#include "vtr/Object.h"
#include "vtr/QueryChainSync.h"
#include "vtr/QueryResult.h"
#include "vtr/Vantrel.h"
#include "vtr/delegate/ItemDelegates.h"
#include "vtr/delegate/QueryDelegates.h"
#include "vtr/delegate/VantrelListener.h"

// The ordinary work of a long-running application, in rounds that each leave what they found:
// one session creates a container and objects, uploads from memory and from a file, downloads
// to a file and into memory, creates with key values and saves key values, lists from the
// cache and from the service, renames, moves, makes two calls with delegates and removes it
// all; meanwhile a second session of the same user adds, renames and removes a container
// where the first has listed, and creates, saves, renames and removes an object in a
// container the first never listed, as another process would; the first session's listener
// hears it all. Every call is waited for, so a round
// starts on the state the one before left.
//
// Header only, for the long-run benchmark and the long-run test alike (the benchmark links no
// test support). A seed picks, round by round, the order of the calls that may come in either
// order and which object each of them takes, so that one seed replays one run.
//
//     MixedRounds rounds(first, second, "/tmp/dir/", seed);
//     for (int r = 1; r <= n; ++r) if (std::string failure = rounds.run(r); !failure.empty()) ...
namespace vt::testing {

class MixedRounds {
public:
    // `directory` ends in "/": the file uploaded lives there, the files downloaded below it.
    MixedRounds(vtr::Vantrel first, vtr::Vantrel second, std::string directory, std::uint32_t seed)
        : first_(std::move(first)),
          second_(std::move(second)),
          root_(first_.account().rootContainer()),
          otherRoot_(second_.account().rootContainer()),
          directory_(std::move(directory)),
          random_(seed),
          heard_(std::make_shared<HeardRemovals>()) {
        std::ofstream(directory_ + "file.txt", std::ios::binary | std::ios::trunc) << kContent;
        std::filesystem::create_directory(directory_ + "down");
        listenerId_ = first_.addListener(heard_);
        // Listed whole once: what the second session adds there reaches the first's listing.
        root_.query().getQueryResult();
        otherRoot_.query().getQueryResult();
        vtr::Container::CreateContainerError error;
        auto elsewhere = otherRoot_.createContainer("elsewhere", error);
        if (elsewhere) elsewhere_ = elsewhere.value();
    }
    ~MixedRounds() { first_.removeListener(listenerId_); }
    MixedRounds(const MixedRounds&) = delete;
    MixedRounds& operator=(const MixedRounds&) = delete;

    // One round; what failed, or "" when every call succeeded.
    std::string run(int round) {
        const std::string tag = std::to_string(round);
        if (!elsewhere_) return "the second session's container for its objects was not made";
        vtr::Container::CreateContainerError madeError;
        auto made = root_.createContainer("m-" + tag, madeError);
        if (!made) return "container creation: " + madeError.context;
        vtr::Container container = made.value();
        auto inside = container.createContainer("inside", madeError);
        if (!inside) return "inner container creation: " + madeError.context;

        vtr::Container::CreateObjectError createError;
        auto keyed = container.createObject("keyed.txt", {{"kind", {"round", false}}}, createError);
        if (!keyed) return "creation with key values: " + createError.context;
        vtr::Object::UpdateKeyValuesError saveError;
        if (!keyed.value().updateKeyValues({{"kind", {"saved", false}}, {"round", {tag, false}}},
                                           saveError)) {
            return "key values' save: " + saveError.context;
        }
        vtr::Container::UploadError uploadError;
        auto fromMemory = container.upload("memory.txt", sizeof kContent - 1, kContent, uploadError);
        if (!fromMemory) return "upload from memory: " + uploadError.context;
        auto fromFile = container.upload("file.txt", directory_, uploadError);
        if (!fromFile) return "upload from a file: " + uploadError.error.message + " " + uploadError.context;

        vtr::Object uploaded[] = {fromMemory.value(), fromFile.value()};
        const std::size_t toFile = pick(2);
        vtr::Object::DownloadError downloadError;
        if (!uploaded[toFile].download(directory_ + "down/", downloadError)) {
            return "download to a file: " + downloadError.context;
        }
        vtr::Object::DownloadBinaryError intoMemoryError;
        if (!uploaded[1 - toFile].download(std::size_t{1024}, intoMemoryError)) {
            return "download into memory: " + intoMemoryError.context;
        }

        container.query().getQueryResult();
        vtr::Filter fresh;
        fresh.setByPassCache(true);
        container.query(fresh).getQueryResult();

        // The rename and the move take different objects, in either order.
        const std::size_t renamed = pick(2);
        vtr::Object::RenameError renameError;
        vtr::Object::MoveError moveError;
        const auto rename = [&] { return bool(uploaded[renamed].rename("renamed.txt", renameError)); };
        const auto move = [&] { return bool(uploaded[1 - renamed].move(inside.value().id(), moveError)); };
        if (pick(2) == 0 ? !(rename() && move()) : !(move() && rename())) {
            return "rename or move: " + renameError.context + moveError.context;
        }

        // Two calls with delegates, out at once.
        auto renaming = std::make_shared<Answer<vtr::delegate::object::RenameDelegate>>();
        auto listing = std::make_shared<Answer<vtr::delegate::QueryDelegate>>();
        keyed.value().rename("keyed-" + tag + ".txt", renaming);
        inside.value().query(pick(2) == 0 ? vtr::Filter() : fresh, listing);
        if (!renaming->succeeded()) return "rename with a delegate";
        if (!listing->succeeded()) return "listing with a delegate";

        vtr::Container::RemoveError removeError;
        if (!container.remove(removeError)) return "container removal: " + removeError.context;

        // The other session's changes, which the first hears: a container added where the
        // first has listed, and an object's life in a container the first never listed.
        auto pushed = otherRoot_.createContainer("p-" + tag, madeError);
        if (!pushed) return "the second session's container creation: " + madeError.context;
        auto theirs = elsewhere_.createObject("theirs-" + tag + ".txt", {{"kind", {"theirs", false}}},
                                              createError);
        if (!theirs) return "the second session's object creation: " + createError.context;
        if (!theirs.value().updateKeyValues({{"kind", {"saved", false}}}, saveError)) {
            return "the second session's save: " + saveError.context;
        }
        if (!theirs.value().rename("theirs-" + tag + "-renamed.txt", renameError)) {
            return "the second session's object rename: " + renameError.context;
        }
        vtr::Object::RemoveError objectRemoveError;
        if (!theirs.value().remove(objectRemoveError)) {
            return "the second session's object removal: " + objectRemoveError.context;
        }
        vtr::Container::RenameError pushedRenameError;
        if (!pushed.value().rename("q-" + tag, pushedRenameError)) {
            return "the second session's rename: " + pushedRenameError.context;
        }
        if (!pushed.value().remove(removeError)) {
            return "the second session's container removal: " + removeError.context;
        }
        if (!heard_->waitFor(static_cast<std::uint64_t>(round))) {
            return "the first session's listener did not hear the second's removal";
        }
        return "";
    }

private:
    static constexpr char kContent[] = "a line uploaded and downloaded every round\n";

    std::size_t pick(std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
    }

    // Counts the containers another client removed, for a round to wait on.
    class HeardRemovals : public vtr::delegate::VantrelListenerDelegate {
    public:
        void onRemoteContainerRemoved(unsigned long, std::string) override {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++removed_;
            }
            changed_.notify_all();
        }
        bool waitFor(std::uint64_t count) {
            std::unique_lock<std::mutex> lock(mutex_);
            return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return removed_ >= count; });
        }

    private:
        std::mutex mutex_;  // guards removed_
        std::condition_variable changed_;
        std::uint64_t removed_ = 0;
    };

    // A delegate of the rename or the listing that the round waits on.
    template <typename D>
    class Answer : public D {
    public:
        bool succeeded() {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait_for(lock, std::chrono::seconds(60), [&] { return answered_; });
            return succeeded_;
        }

        void onRenameSuccess(vtr::Object&&) { report(true); }
        void onRenameError(vtr::delegate::Error&&, vtr::util::Context&&) { report(false); }
        void onQuerySuccess(vtr::QueryResult&&) { report(true); }
        void onQueryError(vtr::delegate::QueryError&&, vtr::util::Context&&) { report(false); }

    private:
        void report(bool success) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                answered_ = true;
                succeeded_ = success;
            }
            changed_.notify_all();
        }

        std::mutex mutex_;  // guards answered_ and succeeded_
        std::condition_variable changed_;
        bool answered_ = false;
        bool succeeded_ = false;
    };

    vtr::Vantrel first_;
    vtr::Vantrel second_;
    vtr::Container root_;
    vtr::Container otherRoot_;
    vtr::Container elsewhere_{vtr::DefaultCtor{}};  // the second session's; the first never lists it
    std::string directory_;
    std::mt19937 random_;
    std::shared_ptr<HeardRemovals> heard_;
    std::uint64_t listenerId_ = 0;
};

}  // namespace vt::testing
