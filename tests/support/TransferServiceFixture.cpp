/*
 * Gives transfer tests a content store on the storage model, a signed-in user and a private local
 * directory, plus helpers that generate, write, read and summarise file content. Tear-down undoes
 * this before the base fixture drops the model and the service.
 */
#include "support/TransferServiceFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <Poco/MD5Engine.h>

void TransferServiceTest::SetUp() {
    StorageServiceTest::SetUp();
    signIn();
    store_ = vt::testing::ContentStore::attach(service(), model().shared_from_this());
    local_ = std::make_unique<vt::testing::PrivateDirectory>("vt-transfers");
}

void TransferServiceTest::TearDown() {
    // Needs the store, so it precedes the reset below.
    store_->releaseStalls();
    store_.reset();
    local_.reset();
    StorageServiceTest::TearDown();
}

std::vector<std::string> TransferServiceTest::localEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(local_->path())) {
        names.push_back(entry.path().filename().string());
    }
    // The directory iterator's order is unspecified; sorting lets tests compare against a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string TransferServiceTest::randomContent(std::size_t size, unsigned seed) {
    // The engine's sequence is fixed by the standard, so one seed gives the same bytes on every
    // run.
    std::mt19937 generator(seed);
    std::string content(size, '\0');
    for (char& byte : content) byte = static_cast<char>(generator() & 0xff);
    return content;
}

std::string TransferServiceTest::md5(const std::string& content) {
    Poco::MD5Engine engine;
    engine.update(content);
    return Poco::DigestEngine::digestToHex(engine.digest());
}

void TransferServiceTest::writeFile(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    // A failed open ends here too, since writing to an unopened stream sets its error state.
    if (!file) throw std::runtime_error("cannot write " + path);
}

std::string TransferServiceTest::readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return "<missing>";
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

std::string TransferServiceTest::summary(const std::string& content) {
    // 64 bytes are returned as they are; 65 become "<65 bytes, md5 ...>".
    if (content.size() <= 64) return content;
    return "<" + std::to_string(content.size()) + " bytes, md5 " + md5(content) + ">";
}
