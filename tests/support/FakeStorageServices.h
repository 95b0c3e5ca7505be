/*
 * Lets a test check which service calls the code under test made and with what values, by standing
 * in for the account, data, folder, document and API services. An override passes its arguments
 * under a call name to record, inherited from FakeService; documents and filters are first turned
 * into text by describe. The data, folder and document fakes share FakeLoading for load and
 * search, while the other two join their interface to FakeService directly. None of these bodies
 * reports an outcome through its callback, so a test that needs one has to deliver it.
 */
#pragma once

#include <cstdint>
#include <string>

#include "records/Document.h"
#include "records/ItemFilter.h"
#include "services/APIService.h"
#include "services/AccountService.h"
#include "services/DataService.h"
#include "services/DocumentService.h"
#include "services/FolderService.h"
#include "support/CallLog.h"
#include "support/FakeCollaborationServices.h"

// Storage services that send nothing, like the collaboration fakes: each call is written to
// `log` with its arguments in the order received (records as a short text, see `describe`),
// the callback pointer is kept, and `throwOnCall` makes every call throw after it was logged.
//
// Thread safety: as FakeService.

// A document as the fakes log it: "doc <id> in <folder> by <owner>: <name> (<length>)".
inline std::string describe(const NIMB::Document& document) {
    // Id 7, folder 3, owner 1, name "a.txt" and length 12 give "doc 7 in 3 by 1: a.txt (12)". Only
    // these five fields show, so comparing entries checks nothing else in the record.
    return "doc " + std::to_string(document.id) + " in " + std::to_string(document.folderId) +
           " by " + std::to_string(document.ownerId) + ": " + document.name + " (" +
           std::to_string(document.length) + ")";
}

// A filter as the fakes log it: "filter of <user> over <first data id>[ search]".
inline std::string describe(const NIMB::ItemFilter& filter) {
    // User 5 with data ids 9 and 10 and search set gives "filter of 5 over 9 search": ids after
    // the first do not show. The empty check has to guard front(), which is undefined on an empty
    // container; without ids the text is "filter of 5 over nothing".
    return "filter of " + std::to_string(filter.userId) + " over " +
           (filter.dataIds.empty() ? std::string("nothing")
                                   : std::to_string(filter.dataIds.front())) +
           (filter.search ? " search" : "");
}

class FakeAccountService : public NIMB::AccountService,
                           public FakeService<NIMB::AccountEventProtocol> {
public:
    void addCredential(std::uint64_t u, std::string userName, std::string password) override {
        log.add("addCredential", u, userName, password);
    }
    void login(std::string userName, std::string password, std::string tenant,
               std::string client, NIMB::AccountEventProtocol* cb, std::uint64_t id) override {
        record("login", userName, password, tenant, client, cb, id);
    }
    void create(std::string userName, std::string password, std::string email,
                std::string firstName, std::string lastName, std::string source,
                std::string client, std::uint64_t id, NIMB::AccountEventProtocol* cb) override {
        // Here id comes before cb, the reverse of both logins, and the entry keeps that order, so
        // an expected entry ends with the id and then the callback.
        record("create", userName, password, email, firstName, lastName, source, client, id, cb);
    }
    void login(std::string userName, std::string password, std::string tenant,
               NIMB::AccountEventProtocol* cb, std::uint64_t id) override {
        // A name other than "login" tells this overload, which has no client, from the one above,
        // so a wrongly chosen overload shows at once.
        record("login3", userName, password, tenant, cb, id);
    }
};

// `load` and `search`, which every storage service has: `Service` is the loader itself or a
// service built on it.
template <class Service>
class FakeLoading : public Service, public FakeService<NIMB::ItemEventProtocol> {
public:
    void load(std::uint64_t u, NIMB::ItemFilter filter, NIMB::ItemEventProtocol* cb,
              std::uint64_t id) override {
        // record is found without this-> because the FakeService base does not depend on Service;
        // if that base came to depend on the template parameter, this unqualified call would no
        // longer compile.
        record("load", u, describe(filter), cb, id);
    }
    void search(std::uint64_t u, NIMB::ItemFilter filter, NIMB::ItemEventProtocol* cb,
                std::uint64_t id) override {
        record("search", u, describe(filter), cb, id);
    }
};

// A loader: `load` and `search` only.
using FakeDataService = FakeLoading<NIMB::DataService>;

class FakeFolderService : public FakeLoading<NIMB::FolderService> {
public:
    void create(std::uint64_t u, std::uint64_t parentId, std::string name,
                NIMB::ItemEventProtocol* cb, std::uint64_t id) override {
        // Only the call is noted: no folder is kept, so a later load or getFolders knows nothing
        // of one made here.
        record("create", u, parentId, name, cb, id);
    }
    void move(std::uint64_t u, std::uint64_t sourceFolderId, std::uint64_t folderId,
              std::uint64_t destinationFolderId, std::string name, NIMB::ItemEventProtocol* cb,
              std::uint64_t id) override {
        // Three ids of the same type stand in a row, so a swap compiles and only the entry shows
        // it. User 1 moving folder 20 from 10 to 30 must log 1, 10, 20, 30 and then the name.
        record("move", u, sourceFolderId, folderId, destinationFolderId, name, cb, id);
    }
    void rename(std::uint64_t u, std::uint64_t parentId, std::uint64_t folderId,
                std::string newName, NIMB::ItemEventProtocol* cb, std::uint64_t id) override {
        record("rename", u, parentId, folderId, newName, cb, id);
    }
    void remove(std::uint64_t u, std::uint64_t parentId, std::uint64_t folderId,
                NIMB::ItemEventProtocol* cb, std::uint64_t id) override {
        record("remove", u, parentId, folderId, cb, id);
    }
    void restore(std::uint64_t u, std::uint64_t parentId, std::uint64_t folderId,
                 std::string name, NIMB::ItemEventProtocol* cb, std::uint64_t id) override {
        record("restore", u, parentId, folderId, name, cb, id);
    }
    void getFolders(std::uint64_t u, std::uint64_t folderId, std::uint32_t page,
                    std::uint32_t count, NIMB::ItemEventProtocol* cb, std::uint64_t id) override {
        record("getFolders", u, folderId, page, count, cb, id);
    }
    void linkFolder(std::uint64_t u, std::uint64_t childFolderId, std::uint64_t folderId,
                    std::string name, NIMB::ItemEventProtocol* cb, std::uint64_t id) override {
        // The child's id comes first here, whereas rename, remove and restore put parentId before
        // folderId.
        record("linkFolder", u, childFolderId, folderId, name, cb, id);
    }
};

// The transfers log their receiver as "cb" as well; `lastCallback` keeps only item callbacks.
// The data pointer of a memory upload is logged as "cb" or "null" like any pointer.
class FakeDocumentService : public FakeLoading<NIMB::DocumentService> {
public:
    void getStreams(std::uint64_t u, std::uint64_t folderId, std::uint64_t documentId,
                    NIMB::ItemEventProtocol* cb, std::uint64_t id) override {
        record("getStreams", u, folderId, documentId, cb, id);
    }
    bool download(std::uint64_t u, NIMB::Document document, const std::string& directory,
                  const std::string& name, const std::uint64_t& length,
                  NIMB::TransferDownloadEventProtocol* cb, std::uint64_t id) override {
        // Keeps the address of the caller's length, not its value, so a test can compare it with
        // its own field's address and notice a copy made on the way. It is set before record so
        // that it is there even when record throws, and may be read through only while the
        // caller's object lives.
        lastLength = &length;
        record("downloadFile", u, describe(document), directory, name, length, cb, id);
        return true;
    }
    bool downloadByName(std::uint64_t u, NIMB::Document document, const std::string& directory,
                        const std::string& name, NIMB::TransferDownloadEventProtocol* cb,
                        std::uint64_t id) override {
        record("downloadByName", u, describe(document), directory, name, cb, id);
        return true;
    }
    bool upload(std::uint64_t u, NIMB::Document document, const std::string& directory,
                const std::string& name, std::uint64_t length,
                NIMB::TransferUploadEventProtocol* cb, std::uint64_t id) override {
        record("uploadFile", u, describe(document), directory, name, length, cb, id);
        return true;
    }
    bool upload(std::uint64_t u, unsigned char* data, NIMB::Document document,
                NIMB::TransferUploadEventProtocol* cb, std::uint64_t id) override {
        lastData = data;
        // This overload has no length of its own, so the size appears only inside the document's
        // text. The bytes are not read; lastData is what tells which buffer came.
        record("uploadMemory", u, data, describe(document), cb, id);
        return true;
    }
    bool download(std::uint64_t u, NIMB::Document document, unsigned char* buffer,
                  const std::string& name, const std::uint64_t& length,
                  NIMB::TransferDownloadEventProtocol* cb, std::uint64_t id) override {
        record("downloadIntoBuffer", u, describe(document), buffer, name, length, cb, id);
        return true;
    }
    bool download(std::uint64_t u, NIMB::Document document, const std::string& name,
                  const std::uint64_t& length, NIMB::TransferDownloadEventProtocol* cb,
                  std::uint64_t id, std::uint64_t sizeLimit = 0) override {
        lastLength = &length;
        // The limit is left out of the entry below, so a test has to read it here. The default of
        // 0 serves calls made through this class; a call through the base interface takes the
        // default declared there.
        lastSizeLimit = sizeLimit;
        record("downloadMemory", u, describe(document), name, length, cb, id);
        return true;
    }
    bool upload(std::uint64_t u, NIMB::Document document, unsigned char* buffer,
                const std::string& name, const std::uint64_t& length,
                NIMB::TransferUploadEventProtocol* cb, std::uint64_t id) override {
        record("uploadBuffer", u, describe(document), buffer, name, length, cb, id);
        return true;
    }
    void remove(std::uint64_t u, std::uint64_t folderId, std::uint64_t documentId,
                NIMB::ItemEventProtocol* cb, std::uint64_t id) override {
        record("remove", u, folderId, documentId, cb, id);
    }
    void rename(std::uint64_t u, std::uint64_t folderId, std::uint64_t documentId,
                std::string newName, NIMB::ItemEventProtocol* cb, std::uint64_t id) override {
        record("rename", u, folderId, documentId, newName, cb, id);
    }
    void move(std::uint64_t u, std::uint64_t sourceFolderId, const std::string& sourceDocument,
              std::uint64_t targetFolderId, const std::string& targetDocument,
              NIMB::ItemEventProtocol* cb, std::uint64_t id) override {
        // Documents are named by strings here and in copy, where remove and rename take a numeric
        // id.
        record("move", u, sourceFolderId, sourceDocument, targetFolderId, targetDocument, cb, id);
    }
    void saveMetaData(std::uint64_t u, std::uint64_t folderId, std::uint64_t documentId,
                      std::string name, std::uint64_t length, std::string contentType,
                      NIMB::KeyValueMap metadata, NIMB::ItemEventProtocol* cb,
                      std::uint64_t id) override {
        record("saveMetaData", u, folderId, documentId, name, length, contentType, metadata, cb,
               id);
    }
    void create(std::uint64_t u, std::uint64_t folderId, std::string name,
                NIMB::KeyValueMap metadata, NIMB::ItemEventProtocol* cb,
                std::uint64_t id) override {
        record("create", u, folderId, name, metadata, cb, id);
    }
    void copy(std::uint64_t u, std::uint64_t sourceFolderId, const std::string& sourceDocument,
              std::uint64_t targetFolderId, const std::string& targetDocument,
              NIMB::ItemEventProtocol* cb, std::uint64_t id) override {
        record("copy", u, sourceFolderId, sourceDocument, targetFolderId, targetDocument, cb, id);
    }

    // What the last download got as its length (a reference into the caller's record) and
    // the last memory upload as its data.
    const std::uint64_t* lastLength = nullptr;
    // The other downloads leave this untouched, and 0 can mean no such call yet or a call with a
    // limit of 0; the log tells the two apart.
    std::uint64_t lastSizeLimit = 0;  // of the last download into memory
    const unsigned char* lastData = nullptr;
};

class FakeAPIService : public NIMB::APIService, public FakeService<NIMB::APIEventProtocol> {
public:
    void rest(std::uint64_t u, std::string path, std::string contentType, unsigned int method,
              NIMB::APIEventProtocol* cb, std::uint64_t id) override {
        // path and contentType are neighbouring strings, as are body and action in soap, so a
        // swapped pair compiles and shows only in the order of the entry.
        record("rest", u, path, contentType, method, cb, id);
    }
    void soap(std::uint64_t u, std::string body, std::string action, NIMB::APIEventProtocol* cb,
              std::uint64_t id) override {
        record("soap", u, body, action, cb, id);
    }
};
