/*
 * Checks the text a web share prints to a stream and the values a fresh one starts with. A filled
 * record from share() goes through print(), and the result is compared with kHeader plus the lines
 * for its content. The table sets how many folders and documents are added first. share() and
 * kHeader repeat the same values, so they must change together.
 */
#include <sstream>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "records/WebShare.h"

namespace {

using NIMB::WebShare;

WebShare share() {
    WebShare s;
    s.id = 5;
    s.userId = 7;
    s.shareName = "Holiday";
    s.password = "s3cret";
    s.description = "Photos";
    s.visibility = 4;
    s.access = 1;
    s.type = "folder";
    s.created = 100;
    s.updated = 200;
    s.createdState = "new";
    return s;
}

const char* const kHeader =
    "id=5\nuserId=7\nname=Holiday\npassword=***\ndescription=Photos\nvisibility=4\naccess=1\n"
    "type=folder\ncreated=100\nupdated=200\ncreatedState=new\n";

std::string print(const WebShare& s) {
    std::ostringstream out;
    out << s;
    return out.str();
}

struct PrintCase {
    const char* name;
    int folders;
    int documents;
    const char* items;
};

// GoogleTest finds this by argument type; without it a failing case would be shown as raw bytes.
void PrintTo(const PrintCase& c, std::ostream* out) { *out << c.name; }

// An item is printed only when folders and documents add up to one: 0+1 and 1+0 print it, while
// 0+0, 1+1 and 0+2 give the same closing line.
const PrintCase kPrintCases[] = {
    {"OneDocument", 0, 1, "document.name=Doc\ndocument.folderId=3\ndocument.id=4\n"},
    {"OneFolder", 1, 0, "folder.name=Dir\nfolder.id=6\n"},
    {"Nothing", 0, 0, "No documents or folders in webshare!\n"},
    {"FolderAndDocument", 1, 1, "No documents or folders in webshare!\n"},
    {"TwoDocuments", 0, 2, "No documents or folders in webshare!\n"},
};

class WebSharePrintTest : public ::testing::TestWithParam<PrintCase> {};

TEST_P(WebSharePrintTest, WritesFieldsThenTheSingleItem) {
    WebShare s = share();
    for (int i = 0; i < GetParam().folders; ++i) {
        NIMB::Folder f("Dir");
        f.id = 6;
        s.folders.push_back(f);
    }
    for (int i = 0; i < GetParam().documents; ++i) {
        NIMB::Document d("Doc");
        d.folderId = 3;
        d.id = 4;
        s.documents.push_back(d);
    }
    EXPECT_EQ(print(s), std::string(kHeader) + GetParam().items);
}

INSTANTIATE_TEST_SUITE_P(Items, WebSharePrintTest, ::testing::ValuesIn(kPrintCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WebSharePrint, NeverWritesThePasswordInClear) {
    WebShare s = share();
    EXPECT_EQ(print(s).find("s3cret"), std::string::npos);
    // An empty password prints as empty, without the mask.
    s.password.clear();
    EXPECT_NE(print(s).find("\npassword=\n"), std::string::npos);
}

TEST(WebShare, DefaultsOfARecordReadWithoutAttributes) {
    const WebShare s;
    EXPECT_EQ(s.visibility, 1u);
    EXPECT_EQ(s.access, 0u);
    EXPECT_EQ(s.itemType, NIMB::ItemType::Container);
    EXPECT_TRUE(s.name.empty());
}

}  // namespace
