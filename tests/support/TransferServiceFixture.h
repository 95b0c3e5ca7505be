#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PrivateDirectory.h"
#include "content/ContentStore.h"
#include "support/StorageServiceFixture.h"

// The storage service with document content (a ContentStore attached to the model), the
// signed-in user "ann", and a private local folder for the files the transfers read and write.
class TransferServiceTest : public StorageServiceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    vt::testing::ContentStore& store() { return *store_; }
    // `directory()` ends in "/", so a name can be appended as the transfers do.
    std::string directory() const { return local_->path() + "/"; }
    std::string localFile(const std::string& name) const { return local_->file(name); }
    // Names of the entries of the local folder, sorted.
    std::vector<std::string> localEntries() const;

    static std::string randomContent(std::size_t size, unsigned seed = 1);
    static std::string md5(const std::string& content);
    static void writeFile(const std::string& path, const std::string& content);
    // The whole file, or "<missing>" when it cannot be read.
    static std::string readFile(const std::string& path);
    // Short content as it is, longer content as its length and checksum, so that a failed
    // comparison prints a line rather than megabytes.
    static std::string summary(const std::string& content);

private:
    std::shared_ptr<vt::testing::ContentStore> store_;
    std::unique_ptr<vt::testing::PrivateDirectory> local_;
};
