#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LocalService.h"
#include "content/ContentStore.h"
#include "support/Latch.h"
#include "support/PublicItemsFixture.h"
#include "support/RecordingItemDelegate.h"
#include "vtr/Container.h"
#include "vtr/Object.h"
#include "vtr/Stream.h"

namespace {

using vt::testing::ContentStore;
using vt::testing::RequestMatch;
using Recorder = std::shared_ptr<RecordingItemDelegate>;
using Progress = RecordingItemDelegate::Progress;

Recorder transferRecorder(bool keepBuffer = false) {
    return std::make_shared<RecordingItemDelegate>(keepBuffer);
}

// Progress handed to a waiting form's progress function, with the thread it ran on.
struct ProgressSeen {
    Progress reports;
    std::vector<std::thread::id> threads;

    vtr::delegate::ProgressEventFn function() {
        return [this](const vtr::delegate::ChunkTransferred& chunk) {
            reports.emplace_back(chunk.transferred, chunk.total);
            threads.push_back(std::this_thread::get_id());
        };
    }
    bool allOnThisThread() const {
        for (const auto& thread : threads) {
            if (thread != std::this_thread::get_id()) return false;
        }
        return true;
    }
};

// Uploads of containers, and downloads, stream transfers and stream listings of objects,
// through the public handles against the local service's content store.
class PublicItemTransfersTest : public PublicItemsTest {
protected:
    std::string content(const vtr::Object& object, std::uint64_t stream = 1) {
        return store().content(homeId(), object.id(), stream).value_or("<none>");
    }
};

// A path alone is split at its last '/', a bare name read below "./"; a name and a path are
// run together with no separator added. The failure names the split.
TEST_F(PublicItemTransfersTest, UploadPathsAreSplitAtTheLastSlash) {
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
    };
    const Case cases[] = {
        {"vt-no-such-file", "vt-no-such-file", "./"},
        {"/vt-no-such-file", "vt-no-such-file", "/"},
        {"vt-no-such-dir/", "", "vt-no-such-dir/"},
        {"/tmp/vt-no-such-dir/a.txt", "a.txt", "/tmp/vt-no-such-dir/"},
    };
    const std::string root = "rootContainer(" + std::to_string(homeId()) + ")";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        vtr::Container::UploadError error;
        EXPECT_FALSE(home().upload(c.path, error));
        EXPECT_NE(error.context.find(std::string("Failed to upload name=\"") + c.name +
                                     "\", path=\"" + c.folder + "\" for container '" + root +
                                     "'"),
                  std::string::npos)
            << error.context;
    }

    writeFile(localFile("prefix.txt"), "run together");
    const vtr::Object object = home().upload("fix.txt", directory() + "pre");
    EXPECT_EQ(object.name(), "fix.txt");
    EXPECT_EQ(content(object), "run together");

    writeFile(localFile("whole.txt"), "whole");
    EXPECT_EQ(content(home().upload(localFile("whole.txt"))), "whole");
}

// A file upload reports the file's size as its total (the new object's recorded length would
// be 0); a waiting form hands every report to its progress function on this thread before
// it returns.
TEST_F(PublicItemTransfersTest, FileUploadsReportTheFileSizeAsTotal) {
    const std::string bytes = randomContent(70000);
    writeFile(localFile("big.bin"), bytes);
    const Progress expected = {{32768, 70000}, {65536, 70000}, {70000, 70000}};

    ProgressSeen seen;
    const vtr::Object object = home().upload("big.bin", directory(), seen.function());
    EXPECT_EQ(seen.reports, expected);
    EXPECT_TRUE(seen.allOnThisThread());
    EXPECT_TRUE(object.idLoaded());
    EXPECT_EQ(object.length(), 70000u);
    EXPECT_EQ(summary(content(object)), summary(bytes));

    writeFile(localFile("again.bin"), bytes);
    auto async = transferRecorder();
    const vtr::Object provisional = home().upload("again.bin", directory(), async);
    EXPECT_TRUE(provisional);
    ASSERT_TRUE(async->waitFor());
    EXPECT_EQ(async->last(), "success(again.bin)");
    EXPECT_EQ(async->progressReports(), expected);
    EXPECT_NE(async->threads().front(), std::this_thread::get_id());

    // An object's stream from a file reports the same way.
    ProgressSeen stream;
    const vtr::Object same = vtr::Object(object).uploadStream(localFile("big.bin"), 2,
                                                              stream.function());
    EXPECT_EQ(stream.reports, expected);
    EXPECT_EQ(same.id(), object.id());
    EXPECT_EQ(summary(content(object, 2)), summary(bytes));
}

// A memory upload reads the caller's buffer and reports once, with its size as both counts.
TEST_F(PublicItemTransfersTest, MemoryUploadsReportOnce) {
    const std::string bytes = randomContent(5000);
    ProgressSeen seen;
    const vtr::Object object = home().upload("mem.bin", bytes.size(), bytes.data(), seen.function());
    EXPECT_EQ(seen.reports, (Progress{{5000, 5000}}));
    EXPECT_EQ(summary(content(object)), summary(bytes));

    vtr::Container::UploadError error;
    const auto quiet = home().upload("quiet.bin", bytes.size(), bytes.data(), error);
    ASSERT_TRUE(quiet) << error;
    EXPECT_EQ(summary(content(quiet.value())), summary(bytes));
}

TEST_F(PublicItemTransfersTest, StreamZeroIsRefusedByEveryFormWithoutAReport) {
    vtr::Object object = storedObject("a.txt", "a");
    writeFile(localFile("s.txt"), "s");
    auto d = transferRecorder();
    EXPECT_THROW(object.uploadStream(localFile("s.txt"), 0, d), std::invalid_argument);
    EXPECT_THROW(object.uploadStream(localFile("s.txt"), 0), std::invalid_argument);
    ProgressSeen seen;
    EXPECT_THROW(object.uploadStream(localFile("s.txt"), 0, seen.function()), std::invalid_argument);
    vtr::Object::UploadError error;
    EXPECT_THROW(object.uploadStream(localFile("s.txt"), 0, error), std::invalid_argument);
    EXPECT_FALSE(error);
    object = vtr::Object(vtr::DefaultCtor{});  // the last handle: nothing may still report
    EXPECT_EQ(d->count(), 0u);
}

// Downloads to a path: the content below the path under the object's name, the path handed
// back as given, progress with the content's length.
TEST_F(PublicItemTransfersTest, DownloadsHandBackThePathAsGiven) {
    const std::string bytes = randomContent(40000);
    vtr::Object object = storedObject("d.bin", bytes);
    ProgressSeen seen;
    const vtr::delegate::DownloadSuccess done = object.download(directory(), seen.function());
    EXPECT_EQ(done.path, directory());
    EXPECT_EQ(done.object.id(), object.id());
    EXPECT_EQ(summary(readFile(localFile("d.bin"))), summary(bytes));
    EXPECT_EQ(seen.reports, (Progress{{32768, 40000}, {40000, 40000}}));
    EXPECT_TRUE(seen.allOnThisThread());

    // No separator is added.
    auto d = transferRecorder();
    object.download(directory() + "x-", d);
    ASSERT_TRUE(d->waitFor());
    EXPECT_EQ(d->path(), directory() + "x-");
    EXPECT_EQ(summary(readFile(localFile("x-d.bin"))), summary(bytes));

    // A default stream is the content itself.
    std::filesystem::remove(localFile("d.bin"));
    EXPECT_EQ(object.downloadStream(directory(), vtr::Stream()).path, directory());
    EXPECT_EQ(summary(readFile(localFile("d.bin"))), summary(bytes));
}

// A second stream downloaded to the same name replaces the file whole; a failed download
// keeps the file there was and leaves nothing else behind.
TEST_F(PublicItemTransfersTest, DownloadsReplaceWholeOrKeepWhatWasThere) {
    const std::string main = randomContent(50000, 1);
    const std::string other = randomContent(20000, 2);
    vtr::Object object = storedObject("s.bin", main);
    store().put(homeId(), object.id(), 2, "s.bin", other);
    documents().addStream(object.id(), {"s.bin", "application/octet-stream", other.size()});

    const vtr::Object::Streams streams = object.getStreams();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].streamId, 2u);
    EXPECT_EQ(streams[0].size, other.size());
    object.download(directory());
    object.downloadStream(directory(), streams[0]);
    EXPECT_EQ(summary(readFile(localFile("s.bin"))), summary(other));
    object.download(directory());
    EXPECT_EQ(summary(readFile(localFile("s.bin"))), summary(main));

    store().scriptDownload(ContentStore::Fault::CutShort);
    vtr::Object::DownloadError error;
    EXPECT_FALSE(object.downloadStream(directory(), streams[0], error));
    EXPECT_NE(error.context.find("Failed to download stream\"from path = " + directory() + "\""),
              std::string::npos)
        << error.context;
    EXPECT_EQ(summary(readFile(localFile("s.bin"))), summary(main));
    EXPECT_EQ(localEntries(), std::vector<std::string>{"s.bin"});
}

TEST_F(PublicItemTransfersTest, AnObjectWithoutStreamsListsNone) {
    vtr::Object object = storedObject("plain.txt", "p");
    auto d = transferRecorder();
    object.getStreams(d);
    ASSERT_TRUE(d->waitFor());
    EXPECT_EQ(d->last(), "success(0 streams)");
    vtr::Object::GetStreamsError error;
    const auto listed = object.getStreams(error);
    ASSERT_TRUE(listed) << error;
    EXPECT_TRUE(listed.value().empty());
}

// A server name that climbs out of the folder or names a sub-folder never writes outside it.
TEST_F(PublicItemTransfersTest, ServerNamesNeverWriteOutsideTheFolder) {
    const std::filesystem::path parent =
        std::filesystem::path(directory()).parent_path().parent_path();
    for (const char* name : {"..", "../escaped.txt", "sub/inner.txt"}) {
        SCOPED_TRACE(name);
        model().addDocument(homeId(), {name, "text/plain", 3});
        vtr::Object object = objectInHome(name);
        ASSERT_TRUE(object);
        store().put(homeId(), object.id(), 1, name, "bad");
        vtr::Object::DownloadError error;
        object.download(directory(), error);
        EXPECT_FALSE(std::filesystem::exists(parent / "escaped.txt"));
        EXPECT_FALSE(std::filesystem::exists(parent / "escaped.txt.kldownload"));
    }
    for (const std::string& entry : localEntries()) {
        EXPECT_EQ(entry.find(".kldownload"), std::string::npos) << entry;
    }
}

// Into memory: a limit equal to the length is enough, one byte less is refused before the
// call returns; the buffer is as long as what arrived, which the success and length() then
// tell, and content that arrives longer than the limit is refused too.
TEST_F(PublicItemTransfersTest, MemoryDownloadsKeepToTheLimitAndTellTheLength) {
    const std::string bytes = randomContent(3000);
    vtr::Object object = storedObject("m.bin", bytes);
    ASSERT_EQ(object.length(), bytes.size());

    const std::size_t limit = bytes.size();
    vtr::delegate::DownloadBinarySuccess done = object.download(limit);
    ASSERT_TRUE(done.data);
    EXPECT_EQ(done.size, bytes.size());
    EXPECT_EQ(std::memcmp(done.data.get(), bytes.data(), bytes.size()), 0);

    auto refused = transferRecorder();
    object.download(std::size_t{2999}, refused);
    EXPECT_EQ(refused->lines(), std::vector<std::string>{
                                    "error(413,\"Payload too large\",\"Payload exeeds' size limit\")"});
    EXPECT_EQ(refused->transfer().name, "m.bin");
    EXPECT_EQ(refused->transfer().objectId, object.id());
    EXPECT_EQ(refused->report(), "Failed to download\"\"");
    vtr::Object::DownloadBinaryError error;
    EXPECT_FALSE(object.download(std::size_t{2999}, error));
    EXPECT_EQ(error.error.errorCode, vtr::errorCodes::kPayloadTooLarge);

    // The service's content changed since the listing: shorter, then longer than listed.
    for (const std::size_t size : {1000u, 5000u}) {
        SCOPED_TRACE(size);
        const std::string changed = randomContent(size, static_cast<unsigned>(size));
        store().put(homeId(), object.id(), 1, "m.bin", changed);
        auto kept = transferRecorder(true);
        object.download(std::size_t{100000}, kept);
        ASSERT_TRUE(kept->waitFor());
        EXPECT_EQ(kept->last(), "success(m.bin)");
        EXPECT_EQ(kept->bufferSize(), size);
        EXPECT_EQ(object.length(), size);
        const std::unique_ptr<char[]> buffer = kept->takeBuffer();
        ASSERT_TRUE(buffer);
        EXPECT_EQ(std::memcmp(buffer.get(), changed.data(), size), 0);
    }

    // Listed within the limit, arriving beyond it; the delegate that drops its buffer frees
    // nothing itself.
    vtr::Object small = storedObject("grows.bin", "tiny");
    store().put(homeId(), small.id(), 1, "grows.bin", randomContent(9000));
    auto grown = transferRecorder();
    small.download(std::size_t{4096}, grown);
    ASSERT_TRUE(grown->waitFor());
    EXPECT_EQ(grown->last(), "error(413,\"Payload too large\",\"Payload exeeds' size limit\")");
    auto dropped = transferRecorder();
    small.download(std::size_t{100000}, dropped);
    ASSERT_TRUE(dropped->waitFor());
    EXPECT_EQ(dropped->last(), "success(grows.bin)");
}

// A server that listed the document as small and then sends far more than the caller takes:
// the download fails once, as one listed longer than the limit does, and stops while the
// content arrives, so no more than the limit is ever taken in (the progress counts what was).
TEST_F(PublicItemTransfersTest, MemoryDownloadsStopAtTheLimitWhileTheContentArrives) {
    constexpr std::size_t kLimit = std::size_t{1} << 20;
    constexpr std::int64_t kSent = std::int64_t{8} << 20;
    struct Case {
        const char* name;
        // Makes the next download of the object at `address` bring more than the limit.
        std::function<void(const vtr::Object&, const std::string&)> oversend;
    };
    const Case cases[] = {
        {"announced as longer",
         [this](const vtr::Object&, const std::string& address) {
             service().sendOversized(RequestMatch::rest("GET", address), kSent, 1);
         }},
        {"unannounced and longer",
         [this](const vtr::Object& object, const std::string&) {
             store().put(homeId(), object.id(), 1, object.name(),
                         randomContent(static_cast<std::size_t>(kSent)));
             store().scriptDownload(ContentStore::Fault::Unannounced);
         }},
        {"unannounced and endless",
         [this](const vtr::Object&, const std::string& address) {
             service().sendEndless(RequestMatch::rest("GET", address), 1);
         }},
    };
    const auto mostReceived = [](const Progress& reports) {
        std::uint64_t most = 0;
        for (const auto& report : reports) most = std::max(most, report.first);
        return most;
    };
    const std::string tooLarge = "error(413,\"Payload too large\",\"Payload exeeds' size limit\")";
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vtr::Object object = storedObject("small" + std::to_string(++round) + ".bin", "tiny");
        ASSERT_EQ(object.length(), 4u);
        const std::string address = "/v1/documents/" + std::to_string(homeId()) + "/" +
                                    std::to_string(object.id()) + "/1";
        c.oversend(object, address);

        auto seen = transferRecorder(true);
        object.download(std::size_t{kLimit}, seen);
        ASSERT_TRUE(seen->waitFor());
        EXPECT_EQ(seen->lines(), std::vector<std::string>{tooLarge});
        EXPECT_FALSE(seen->takeBuffer());
        EXPECT_LE(mostReceived(seen->progressReports()), kLimit);

        // The waiting form hears the same.
        c.oversend(object, address);
        ProgressSeen waited;
        vtr::Object::DownloadBinaryError error;
        EXPECT_FALSE(object.download(std::size_t{kLimit}, waited.function(), error));
        EXPECT_EQ(error.error.errorCode, vtr::errorCodes::kPayloadTooLarge);
        EXPECT_LE(mostReceived(waited.reports), kLimit);
    }
}

// Each caller of a transfer says where its bytes go, and nothing of that is left on the
// object: copies of one handle share it. Two threads download through two copies into two
// folders while a third downloads into memory; every report names its own target, and the
// bytes are there.
TEST_F(PublicItemTransfersTest, DownloadsThroughCopiesOfOneHandleKeepTheirOwnTargets) {
    const std::string bytes = randomContent(2000);
    const vtr::Object object = storedObject("shared.bin", bytes);
    const std::string folders[2] = {directory() + "a/", directory() + "b/"};
    for (const auto& folder : folders) std::filesystem::create_directory(folder);
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        for (const auto& folder : folders) std::filesystem::remove(folder + "shared.bin");
        Latch start;
        Recorder toFolder[2] = {transferRecorder(), transferRecorder()};
        auto intoMemory = transferRecorder(true);
        std::vector<std::thread> callers;
        for (int i = 0; i < 2; ++i) {
            callers.emplace_back([&, i, copy = vtr::Object(object)]() mutable {
                start.wait();
                copy.download(folders[i], toFolder[i]);
            });
        }
        callers.emplace_back([&, copy = vtr::Object(object)]() mutable {
            start.wait();
            copy.download(std::size_t{1} << 20, intoMemory);
        });
        start.countDown();
        for (auto& caller : callers) caller.join();
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(toFolder[i]->waitFor());
            EXPECT_EQ(toFolder[i]->lines(), std::vector<std::string>{"success(shared.bin)"});
            EXPECT_EQ(toFolder[i]->path(), folders[i]);
            EXPECT_EQ(summary(readFile(folders[i] + "shared.bin")), summary(bytes));
        }
        ASSERT_TRUE(intoMemory->waitFor());
        EXPECT_EQ(intoMemory->lines(), std::vector<std::string>{"success(shared.bin)"});
        const std::unique_ptr<char[]> buffer = intoMemory->takeBuffer();
        ASSERT_TRUE(buffer);
        EXPECT_EQ(std::string(buffer.get(), intoMemory->bufferSize()), bytes);
        if (HasFailure()) break;
    }
}

// Runs in the given folder for the test's span: the working folder is the process's.
class InFolder {
public:
    explicit InFolder(const std::string& folder) : before_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(before_); }

private:
    std::filesystem::path before_;
};

// An empty folder is the working folder, for uploads and downloads alike: never memory.
TEST_F(PublicItemTransfersTest, AnEmptyFolderIsTheWorkingFolder) {
    const InFolder here(directory());
    const std::string bytes = randomContent(5000);
    writeFile(localFile("up.bin"), bytes);
    const vtr::Object uploaded = home().upload("up.bin", "");
    EXPECT_EQ(summary(content(uploaded)), summary(bytes));
    // A file that is not there fails, and stores nothing.
    vtr::Container::UploadError missing;
    EXPECT_FALSE(home().upload("missing.bin", "", missing));
    for (const ContentStore::Stored& stored : store().all()) EXPECT_NE(stored.name, "missing.bin");

    vtr::Object object = storedObject("down.bin", bytes);
    auto downloaded = transferRecorder();
    object.download("", downloaded);
    ASSERT_TRUE(downloaded->waitFor());
    EXPECT_EQ(downloaded->lines(), std::vector<std::string>{"success(down.bin)"});
    EXPECT_EQ(downloaded->path(), "");
    EXPECT_EQ(summary(readFile(localFile("down.bin"))), summary(bytes));
    std::filesystem::remove(localFile("down.bin"));
    EXPECT_EQ(object.downloadStream("", vtr::Stream()).path, "");
    EXPECT_EQ(summary(readFile(localFile("down.bin"))), summary(bytes));
}

// Any name the file system takes downloads, the longest included, whatever its characters:
// the temporary file beside it has a short name of its own.
TEST_F(PublicItemTransfersTest, TheLongestFileNameDownloads) {
    const std::string multiByte = u8"\u00e9";  // two bytes
    const std::string names[] = {std::string(255, 'n'), std::string(254, 'm') + "x",
                                 [&] {
                                     std::string name;
                                     while (name.size() + multiByte.size() <= 255) name += multiByte;
                                     return name + std::string(255 - name.size(), 'y');
                                 }()};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ(name.size(), 255u);
        model().addDocument(homeId(), {name, "text/plain", 7});
        vtr::Object object = objectInHome(name);
        ASSERT_TRUE(object);
        store().put(homeId(), object.id(), 1, name, "content");
        vtr::Object::DownloadError error;
        ASSERT_TRUE(object.download(directory(), error)) << error;
        EXPECT_EQ(readFile(localFile(name)), "content");
    }
    for (const std::string& entry : localEntries()) {
        EXPECT_EQ(entry.find(".kldownload"), std::string::npos) << entry;
    }
}

// A file changed while its upload waited behind three transfers is sent as it is when its
// turn comes, and every progress report counts against that length.
TEST_F(PublicItemTransfersTest, ProgressCountsTheFileAsSentNotAsItWasAtTheCall) {
    constexpr std::size_t kAtCall = std::size_t{1} << 20;
    constexpr std::size_t kWhenSent = std::size_t{2} << 20;
    // Counts down `started` at its first progress report.
    struct Started : RecordingItemDelegate {
        explicit Started(Latch& started) : started_(started) {}
        void onChunkReceived(vtr::Object&& object, unsigned long done, unsigned long total) override {
            RecordingItemDelegate::onChunkReceived(std::move(object), done, total);
            if (!counted_.exchange(true)) started_.countDown();
        }
        Latch& started_;
        std::atomic<bool> counted_{false};
    };
    vtr::Object ahead = storedObject("ahead.bin", randomContent(300000));
    store().scriptDownload(ContentStore::Fault::StallMidBody, 3, std::chrono::minutes(5));
    std::filesystem::create_directory(directory() + "ahead");
    Latch started(3);
    std::shared_ptr<Started> downloads[3];
    for (auto& download : downloads) {
        download = std::make_shared<Started>(started);
        ahead.download(directory() + "ahead/", download);
    }
    ASSERT_TRUE(started.wait());

    writeFile(localFile("changes.bin"), randomContent(kAtCall, 1));
    auto upload = transferRecorder();
    home().upload("changes.bin", directory(), upload);
    const std::string sent = randomContent(kWhenSent, 2);
    writeFile(localFile("changes.bin"), sent);
    store().releaseStalls();

    ASSERT_TRUE(upload->waitFor());
    EXPECT_EQ(upload->last(), "success(changes.bin)");
    const Progress reports = upload->progressReports();
    ASSERT_FALSE(reports.empty());
    for (const auto& [done, total] : reports) {
        EXPECT_EQ(total, kWhenSent) << done;
        EXPECT_LE(done, total);
    }
    EXPECT_EQ(reports.back().first, kWhenSent);
    EXPECT_EQ(summary(content(upload->lastObject())), summary(sent));
    for (auto& download : downloads) EXPECT_TRUE(download->waitFor());
}

}  // namespace
