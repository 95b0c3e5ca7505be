#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "content/ContentStore.h"
#include "support/Latch.h"
#include "support/PublicItemsFixture.h"
#include "support/RecordingItemDelegate.h"
#include "support/SanitizerBuild.h"
#include "support/SeedRange.h"
#include "vtr/Container.h"
#include "vtr/Object.h"

namespace {

using Recorder = std::shared_ptr<RecordingItemDelegate>;

enum class Form {
    ToFolder,
    ToFolderAsync,
    IntoMemory,
    IntoMemoryAsync,
    FromFile,
    FromFileAsync,
    // Under the object's name into its container: the service replaces that object's content.
    FromMemory,
    FromMemoryAsync,
};
constexpr int kForms = 8;

bool isUpload(Form form) {
    return form == Form::FromFile || form == Form::FromFileAsync || form == Form::FromMemory ||
           form == Form::FromMemoryAsync;
}

// What one caller did and what it was told.
struct Caller {
    Form form = Form::ToFolder;
    std::string folder;  // its own: downloads land here, its upload's file is read from here
    std::string sent;    // an upload's bytes
    bool succeeded = false;
    std::string reportedPath;
    std::string received;  // a download into memory's bytes
    Recorder recorder;
    std::uint64_t uploadedTo = 0;  // the id a successful upload reported
};

class SeededTransfersTest : public PublicItemsTest {
protected:
    // Where the object lives now does not matter: as the service does, the newest content
    // stored for it is what it holds.
    std::optional<std::string> heldNow(std::uint64_t documentId) {
        std::optional<vt::testing::ContentStore::Stored> newest;
        for (const auto& stored : store().all()) {
            if (stored.documentId == documentId && stored.streamId == 1 &&
                (!newest || stored.updated > newest->updated)) {
                newest = stored;
            }
        }
        if (!newest) return std::nullopt;
        return readFile(newest->path);
    }
};

// Copies of one object's handle transfer it from several threads in every form while this
// thread renames it, moves it away and back, or removes it (another then takes its place).
// Whatever interleaving the seed draws, each report tells the truth: a download that succeeded
// names its caller's folder and left there one file holding content the service held for the
// object; a download that failed left its folder empty (no temporary file either); the
// service ends holding the content it held before the round or that of an upload reported as
// successful, never one reported as failed; and a fresh listing agrees with the handle.
// VT_SEEDED_TRANSFERS_SEEDS sets how many seeds run (3 unless set, 1 under a sanitizer),
// VT_SEEDED_TRANSFERS_FIRST_SEED the first.
TEST_F(SeededTransfersTest, EveryReportMatchesWhatTheServiceHoldsAndWhereTheBytesLanded) {
    const vt::testing::SeedRange seeds("VT_SEEDED_TRANSFERS", 3, 1);
    const int rounds = vt::testing::roundsUnderSanitizer(10, 3);
    // Downloads find the object where the model holds it, moved or renamed.
    store().followModel();
    const vtr::ContainerId away = model().addContainer(homeId(), "away");
    std::uint32_t made = 0;
    const auto freshContent = [&](std::mt19937& random) {
        // Sizes around the transfer chunk, so some transfers take several chunks.
        return randomContent(std::uniform_int_distribution<std::size_t>(0, 100000)(random), ++made);
    };

    for (std::uint32_t seed = seeds.first(); seed < seeds.end(); ++seed) {
        SCOPED_TRACE(seeds.describe(seed));
        std::mt19937 random(seed);
        std::string name = "seeded-" + std::to_string(seed) + ".bin";
        std::set<std::string> held;  // every content the service has held for the object
        held.insert(freshContent(random));
        vtr::Object object = storedObject(name, *held.begin());
        ASSERT_TRUE(object);
        std::string before = *held.begin();

        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const int change =
                std::uniform_int_distribution<int>(0, 2)(random);  // rename, move, remove
            const int count = std::uniform_int_distribution<int>(2, 4)(random);
            std::vector<Caller> callers(count);
            for (int i = 0; i < count; ++i) {
                Caller& caller = callers[i];
                caller.form =
                    static_cast<Form>(std::uniform_int_distribution<int>(0, kForms - 1)(random));
                // An upload from memory names its container: while the object is away it makes
                // another object of that name at home, which the move back then collides with.
                if (change == 1 && caller.form == Form::FromMemory) caller.form = Form::FromFile;
                if (change == 1 && caller.form == Form::FromMemoryAsync)
                    caller.form = Form::FromFileAsync;
                caller.folder = directory() + "caller" + std::to_string(i) + "/";
                std::filesystem::remove_all(caller.folder);
                std::filesystem::create_directory(caller.folder);
                if (isUpload(caller.form)) {
                    caller.sent = freshContent(random);
                    writeFile(caller.folder + "source", caller.sent);
                }
                const bool memory =
                    caller.form == Form::IntoMemory || caller.form == Form::IntoMemoryAsync;
                caller.recorder = std::make_shared<RecordingItemDelegate>(memory);
            }
            const std::string renamed =
                "seeded-" + std::to_string(seed) + "-" + std::to_string(round) + ".bin";
            const std::string recreated = freshContent(random);

            Latch start;
            std::vector<std::thread> threads;
            const vtr::Container folder = home();
            for (Caller& caller : callers) {
                threads.emplace_back([&start, &caller, copy = vtr::Object(object),
                                      container = vtr::Container(folder), name]() mutable {
                    start.wait();
                    switch (caller.form) {
                        case Form::ToFolder: {
                            vtr::Object::DownloadError error;
                            auto success = copy.download(caller.folder, error);
                            caller.succeeded = static_cast<bool>(success);
                            if (success) caller.reportedPath = success.value().path;
                            break;
                        }
                        case Form::IntoMemory: {
                            vtr::Object::DownloadBinaryError error;
                            auto success = copy.download(std::size_t{1} << 20, error);
                            caller.succeeded = static_cast<bool>(success);
                            if (success)
                                caller.received.assign(success.value().data.get(),
                                                       success.value().size);
                            break;
                        }
                        case Form::FromFile: {
                            vtr::Object::UploadError error;
                            auto uploaded = copy.uploadStream(caller.folder + "source", 1, error);
                            caller.succeeded = static_cast<bool>(uploaded);
                            if (uploaded) caller.uploadedTo = uploaded.value().id();
                            break;
                        }
                        case Form::FromMemory: {
                            vtr::Container::UploadError error;
                            auto uploaded = container.upload(name, caller.sent.size(),
                                                             caller.sent.data(), error);
                            caller.succeeded = static_cast<bool>(uploaded);
                            if (uploaded) caller.uploadedTo = uploaded.value().id();
                            break;
                        }
                        case Form::FromMemoryAsync:
                            container.upload(name, caller.sent.size(), caller.sent.data(),
                                             caller.recorder);
                            break;
                        case Form::ToFolderAsync:
                            copy.download(caller.folder, caller.recorder);
                            break;
                        case Form::IntoMemoryAsync:
                            copy.download(std::size_t{1} << 20, caller.recorder);
                            break;
                        case Form::FromFileAsync:
                            copy.uploadStream(caller.folder + "source", 1, caller.recorder);
                            break;
                    }
                });
            }
            start.countDown();
            // Asserted once the callers are joined: a thread left running would end the process.
            bool changed = true;
            if (change == 0) {
                vtr::Object::RenameError error;
                changed = static_cast<bool>(object.rename(renamed, error));
                EXPECT_TRUE(changed) << error;
                if (changed) name = renamed;
            } else if (change == 1) {
                vtr::Object::MoveError error;
                changed = object.move(away, error) && object.move(homeId(), error);
                EXPECT_TRUE(changed) << error;
            } else {
                vtr::Object::RemoveError error;
                changed = static_cast<bool>(object.remove(error));
                EXPECT_TRUE(changed) << error;
            }
            const bool removed = change == 2;
            for (auto& thread : threads) thread.join();
            ASSERT_TRUE(changed);

            std::set<std::string> uploaded;  // by uploads reported as successful
            for (Caller& caller : callers) {
                const bool async =
                    caller.form == Form::ToFolderAsync || caller.form == Form::IntoMemoryAsync ||
                    caller.form == Form::FromFileAsync || caller.form == Form::FromMemoryAsync;
                if (async) {
                    ASSERT_TRUE(caller.recorder->waitFor());
                    caller.succeeded = caller.recorder->last().rfind("success(", 0) == 0;
                    caller.reportedPath = caller.recorder->path();
                    if (isUpload(caller.form) && caller.succeeded) {
                        caller.uploadedTo = caller.recorder->lastObject().id();
                    }
                    if (caller.form == Form::IntoMemoryAsync && caller.succeeded) {
                        const auto buffer = caller.recorder->takeBuffer();
                        if (buffer)
                            caller.received.assign(buffer.get(), caller.recorder->bufferSize());
                    }
                }
                // An upload from memory after a rename or removal makes another object of the old
                // name: its content is not this object's.
                if (caller.succeeded && isUpload(caller.form) && caller.uploadedTo == object.id()) {
                    uploaded.insert(caller.sent);
                }
            }
            held.insert(uploaded.begin(), uploaded.end());

            for (std::size_t i = 0; i < callers.size(); ++i) {
                const Caller& caller = callers[i];
                SCOPED_TRACE("caller " + std::to_string(i) + " form " +
                             std::to_string(static_cast<int>(caller.form)) +
                             (caller.succeeded ? " succeeded" : " failed"));
                std::vector<std::string> entries;
                for (const auto& entry : std::filesystem::directory_iterator(caller.folder)) {
                    const std::string file = entry.path().filename().string();
                    if (file != "source") entries.push_back(file);
                }
                for (const std::string& entry : entries) {
                    EXPECT_EQ(entry.find(".kldownload"), std::string::npos) << entry;
                }
                switch (caller.form) {
                    case Form::ToFolder:
                    case Form::ToFolderAsync:
                        if (caller.succeeded) {
                            EXPECT_EQ(caller.reportedPath, caller.folder);
                            ASSERT_EQ(entries.size(), 1u);
                            const std::string got = readFile(caller.folder + entries[0]);
                            EXPECT_TRUE(held.count(got) == 1)
                                << entries[0] << " holds content the service never held";
                        } else {
                            EXPECT_TRUE(entries.empty()) << entries[0];
                        }
                        break;
                    case Form::IntoMemory:
                    case Form::IntoMemoryAsync:
                        if (caller.succeeded) {
                            EXPECT_TRUE(held.count(caller.received) == 1)
                                << "received " << caller.received.size()
                                << " bytes the service never held";
                        }
                        EXPECT_TRUE(entries.empty());
                        break;
                    case Form::FromFile:
                    case Form::FromFileAsync:
                    case Form::FromMemory:
                    case Form::FromMemoryAsync: EXPECT_TRUE(entries.empty()); break;
                }
            }

            if (removed) {
                // The old object is gone; another takes its place, under a name of its own so
                // that one an upload from memory made under the old name does not stand in.
                name = renamed + ".again";
                store().put(homeId(), name, recreated);
                held = {recreated};
                object = objectInHome(name);
                ASSERT_TRUE(object);
                before = recreated;
            } else {
                const auto stored = heldNow(object.id());
                ASSERT_TRUE(stored.has_value());
                EXPECT_TRUE(*stored == before || uploaded.count(*stored) == 1)
                    << "the service holds " << stored->size()
                    << " bytes that neither were there before nor came from a successful upload";
                before = *stored;
                held = {before};
                const vtr::Object listed = objectInHome(name);
                ASSERT_TRUE(listed);
                EXPECT_EQ(listed.id(), object.id());
                EXPECT_EQ(object.name(), name);
            }
            if (HasFailure()) return;
        }
    }
}

}  // namespace
