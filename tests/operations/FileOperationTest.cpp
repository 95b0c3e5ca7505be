#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "operations/FileOperation.h"
#include "support/FakeStorageServices.h"
#include "support/RecordingItemEvents.h"
#include "support/TransferRecorder.h"

namespace {

using NIMB::FileOperation;

// Document 9 "a.txt" of 12 bytes in folder 4, owned by 11, with one key.
NIMB::Document document() {
    NIMB::Document d("a.txt");
    d.id = 9;
    d.folderId = 4;
    d.ownerId = 11;
    d.length = 12;
    d.mimeType = "text/plain";
    d.addKeyValue("colour", "blue", true);
    return d;
}

// What a setup may hand over: the callbacks and the buffer of a memory upload.
struct Given {
    RecordingItemEvents item;
    TransferRecorder transfer;
    unsigned char data[12] = {};
};

struct FileCase {
    const char* name;
    std::function<void(FileOperation&, Given&)> setup;
    std::int32_t code;
    std::string call;  // user first, callback and operation id last
};

void PrintTo(const FileCase& value, std::ostream* out) { *out << value.name; }

const std::string kDoc = "\"doc 9 in 4 by 11: a.txt (12)\"";

const FileCase kFileCases[] = {
    {"Create", [](FileOperation& o, Given& g) { o.setupCreate(document(), &g.item); }, 2,
     R"(create(11,4,"a.txt",{"colour":"blue"/true},cb,77))"},
    // Source folder and name, then target folder and name.
    {"Move", [](FileOperation& o, Given& g) { o.setupMove(11, 4, "a.txt", 5, "b.txt", &g.item); },
     4, R"(move(11,4,"a.txt",5,"b.txt",cb,77))"},
    {"Remove", [](FileOperation& o, Given& g) { o.setupRemove(11, 4, 9, &g.item); }, 5,
     "remove(11,4,9,cb,77)"},
    {"Rename", [](FileOperation& o, Given& g) { o.setupRename(11, 4, 9, "c.txt", &g.item); }, 6,
     R"(rename(11,4,9,"c.txt",cb,77))"},
    // A directory picks the file form, none the memory form.
    {"UploadFile",
     [](FileOperation& o, Given& g) { o.setupUpload(document(), "/tmp/up/", &g.transfer); }, 11,
     "uploadFile(11," + kDoc + R"(,"/tmp/up/","a.txt",12,cb,77))"},
    {"UploadMemory",
     [](FileOperation& o, Given& g) { o.setupUpload(document(), g.data, &g.transfer); }, 11,
     "uploadMemory(11,cb," + kDoc + ",cb,77)"},
    {"DownloadFile",
     [](FileOperation& o, Given& g) { o.setupDownload(document(), "/tmp/down/", &g.transfer); },
     12, "downloadFile(11," + kDoc + R"(,"/tmp/down/","a.txt",12,cb,77))"},
    // Without an id the document is named by its folder and name.
    {"DownloadFileByName",
     [](FileOperation& o, Given& g) {
         NIMB::Document named = document();
         named.id = 0;
         o.setupDownload(named, "/tmp/down/", &g.transfer);
     },
     12, R"x(downloadByName(11,"doc 0 in 4 by 11: a.txt (12)","/tmp/down/","a.txt",cb,77))x"},
    {"DownloadMemory",
     [](FileOperation& o, Given& g) { o.setupDownload(document(), &g.transfer); }, 12,
     "downloadMemory(11," + kDoc + R"(,"a.txt",12,cb,77))"},
    {"GetStreams", [](FileOperation& o, Given& g) { o.setupGetStreams(11, 4, 9, &g.item); }, 51,
     "getStreams(11,4,9,cb,77)"},
    // Code 52, not the 13 of the pending change: it sends the "saveMetadata" request.
    {"SaveMetaData",
     [](FileOperation& o, Given& g) { o.setupSaveMetaData(document(), &g.item); }, 52,
     R"(saveMetaData(11,4,9,"a.txt",12,"text/plain",{"colour":"blue"/true},cb,77))"},
};

class FileOperationDispatch : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileOperationDispatch, MakesExactlyItsOneCallAndLeavesTheReportToTheService) {
    FakeDocumentService service;
    Given given;
    FileOperation operation(77, &service);
    GetParam().setup(operation, given);

    EXPECT_EQ(operation.type(), NIMB::OperationKind::File);
    EXPECT_EQ(operation.persistenceOperation(), GetParam().code);
    operation.execute();

    EXPECT_EQ(service.log.only(), GetParam().call);
    EXPECT_TRUE(given.item.calls().empty());
    EXPECT_EQ(given.transfer.log.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EverySetup, FileOperationDispatch, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileOperation, TransfersGetTheCallersBufferAndTheRecordsOwnLength) {
    FakeDocumentService service;
    Given given;
    FileOperation upload(77, &service);
    upload.setupUpload(document(), given.data, &given.transfer);
    upload.execute();
    EXPECT_EQ(service.lastData, given.data);

    FileOperation download(78, &service);
    download.setupDownload(document(), &given.transfer);
    download.execute();
    // A reference into the operation's own record, not into a copy made for the call: it
    // reads what the operation's record holds, for as long as the operation lives.
    ASSERT_NE(service.lastLength, nullptr);
    NIMB::Document longer = download.document();
    longer.length += 1000;
    download.document(longer);
    EXPECT_EQ(*service.lastLength, longer.length);
}

TEST(FileOperation, MoveKeepsTheTargetFolderForTheScheduler) {
    FileOperation operation(77, nullptr);
    operation.setupMove(11, 4, "a.txt", 5, "b.txt", nullptr);
    EXPECT_EQ(operation.document().folderId, 5u);
    EXPECT_EQ(operation.document().name, "a.txt");
}

// A memory upload of nothing is an empty object, not a missing buffer.
TEST(FileOperation, EmptyMemoryUploadNeedsNoData) {
    FakeDocumentService service;
    Given given;
    NIMB::Document empty = document();
    empty.length = 0;
    FileOperation upload(77, &service);
    upload.setupUpload(empty, nullptr, &given.transfer);

    upload.execute();

    EXPECT_EQ(service.log.only().rfind("uploadMemory", 0), 0u) << service.log.only();
    EXPECT_EQ(given.transfer.log.only(), "0 calls");
}

TEST(FileOperation, RefusalsGoToTheReportOfTheRequest) {
    struct Refused {
        const char* name;
        std::function<void(FileOperation&, Given&)> setup;
        bool throwing;
        std::string itemReport;      // empty: none
        std::string transferReport;  // empty: none
    };
    const Refused cases[] = {
        {"memory upload without data",
         [](FileOperation& o, Given& g) { o.setupUpload(document(), nullptr, &g.transfer); }, false,
         "",
         R"(uploadFailed(77,400,"Bad Request","Operation code 11 was queued without the data to upload"))"},
        {"throwing download",
         [](FileOperation& o, Given& g) { o.setupDownload(document(), "/tmp/", &g.transfer); }, true,
         "", R"(downloadFailed(77,0,"Exception","fake downloadFile failed"))"},
        {"throwing rename",
         [](FileOperation& o, Given& g) { o.setupRename(11, 4, 9, "c", &g.item); }, true,
         "onItemError", ""},
    };
    for (const Refused& c : cases) {
        FakeDocumentService service;
        service.throwOnCall = c.throwing;
        Given given;
        FileOperation operation(77, &service);
        c.setup(operation, given);
        EXPECT_NO_THROW(operation.execute()) << c.name;
        const auto items = given.item.calls();
        if (c.itemReport.empty()) {
            EXPECT_TRUE(items.empty()) << c.name;
        } else {
            ASSERT_EQ(items.size(), 1u) << c.name;
            EXPECT_EQ(items[0].name, c.itemReport) << c.name;
            EXPECT_EQ(items[0].itemType, 4) << c.name;
            EXPECT_EQ(items[0].operation, 6u) << c.name;
        }
        EXPECT_EQ(given.transfer.log.only(),
                  c.transferReport.empty() ? "0 calls" : c.transferReport)
            << c.name;
    }
}

TEST(FileOperation, WithoutSetupSendsNothing) {
    FakeDocumentService service;
    FileOperation operation(77, &service);
    // The callbacks come with the setups, so there is nobody to tell; a Debug build does not
    // abort either.
    EXPECT_NO_THROW(operation.execute());
    EXPECT_EQ(service.log.size(), 0u);
}

}  // namespace
