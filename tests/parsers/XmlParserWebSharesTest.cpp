/*
 * Checks how XmlParser turns web share and favorite replies into records, mostly from stored
 * fixtures and partly from inline XML. For both kinds it covers reading a single element, which
 * throws when there is none, and reading a list, which is then empty. The owner of a web share's
 * folders and documents comes from the caller, while a favorite takes it from its sharing user.
 * Defaults that depend on the current time are checked by bracketing the read with two clock
 * readings.
 */
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/XML/XMLException.h>

#include "parsers/XmlParser.h"
#include "parsers/XmlReading.h"
#include "support/Fixtures.h"

namespace {

using NIMB::Favorite;
using NIMB::WebShare;
using NIMB::XmlParser;

std::string webShareFixture(const std::string& name) {
    return vt::testing::loadFixture("webshares/" + name);
}

constexpr std::uint64_t kNoon20200101 = 1577880000;

// Brackets a read with the clock, for defaults that are the time of reading.
struct Clock {
    // Taken when the object is constructed, so a Clock has to be declared before the parse it
    // brackets. The upper bound is read inside spans, after the parse. Both ends are inclusive
    // because whole seconds are compared and a read usually starts and ends within the same one.
    std::uint64_t before = static_cast<std::uint64_t>(std::time(nullptr));
    bool spans(std::uint64_t seconds) const {
        return seconds >= before && seconds <= static_cast<std::uint64_t>(std::time(nullptr));
    }
};

TEST(WebShareReader, AttributesOnlyWithDefaults) {
    const Clock clock;
    const WebShare share =
        XmlParser::xmlToWebshare(webShareFixture("webshare-attributes-only.xml"), 9);
    EXPECT_EQ(share.id, 7u);
    EXPECT_EQ(share.userId, 3u);
    EXPECT_EQ(share.shareName, "n");
    EXPECT_EQ(share.name, "");
    EXPECT_EQ(share.itemType, NIMB::ItemType::Container);
    EXPECT_EQ(share.visibility, 2u);
    EXPECT_EQ(share.access, 2u);
    EXPECT_TRUE(clock.spans(share.created));
    EXPECT_TRUE(clock.spans(share.updated));
    EXPECT_TRUE(share.folders.empty());
    EXPECT_TRUE(share.documents.empty());
}

TEST(WebShareReader, AllAttributesAndChildrenInOrder) {
    const WebShare share = XmlParser::xmlToWebshare(webShareFixture("webshare-full.xml"), 9);
    EXPECT_EQ(share.id, 42u);  // leading blank skipped, digits up to the letters
    EXPECT_EQ(share.shareName, "Holiday");
    EXPECT_EQ(share.description, "Pictures");
    // The codes are those of the CodeWords table: visibility 4 stands for "invited" and access 3
    // for "create".
    EXPECT_EQ(share.visibility, 4u);
    EXPECT_EQ(share.access, 3u);
    EXPECT_EQ(share.password, "secret");
    EXPECT_EQ(share.type, "gallery");
    EXPECT_EQ(share.created, kNoon20200101);
    // One day after created, so swapping the two attributes would show.
    EXPECT_EQ(share.updated, kNoon20200101 + 24 * 3600);
    EXPECT_EQ(share.createdState, "done");

    const struct {
        std::uint64_t id;
        const char* name;
    } folders[] = {{5, ""}, {0, ""}, {6, "Album"}};  // a "name" without "id" is dropped too
    // Stops here on a wrong count, since the loop below indexes up to 2 without checking.
    ASSERT_EQ(share.folders.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(share.folders[i].id, folders[i].id);
        EXPECT_EQ(share.folders[i].name, folders[i].name);
        EXPECT_EQ(share.folders[i].folderName, folders[i].name);
        EXPECT_EQ(share.folders[i].itemType, NIMB::ItemType::Folder);
        // 9 is the second argument of xmlToWebshare, not the share's userId; folders and documents
        // both get it as owner.
        EXPECT_EQ(share.folders[i].ownerId, 9u);
    }
    ASSERT_EQ(share.documents.size(), 1u);  // "note" adds nothing
    EXPECT_EQ(share.documents[0].id, 9u);
    EXPECT_EQ(share.documents[0].name, "beach.jpg");
    EXPECT_EQ(share.documents[0].folderId, 4u);
    EXPECT_EQ(share.documents[0].ownerId, 9u);
    EXPECT_EQ(share.documents[0].itemType, NIMB::ItemType::Document);
}

// An unknown or empty visibility word falls back to 1, the code of "public", while an unknown or
// absent access word gives 0, which no known word has.
TEST(WebShareReader, CodeWords) {
    const struct {
        const char* attributes;
        std::uint32_t visibility;
        std::uint32_t access;
    } cases[] = {
        {"visibility='public' access='read'", 1, 1},
        {"visibility='friends' access='update'", 2, 2},
        {"visibility='private' access='create'", 3, 3},
        {"visibility='invited'", 4, 0},
        {"visibility='Friends' access='Read'", 1, 0},  // words are case-sensitive
        {"visibility='' access='all'", 1, 0},
    };
    for (const auto& c : cases) {
        const WebShare share =
            XmlParser::xmlToWebshare(std::string("<webshare ") + c.attributes + "/>", 0);
        EXPECT_EQ(share.visibility, c.visibility) << c.attributes;
        EXPECT_EQ(share.access, c.access) << c.attributes;
    }
}

// Neither value starts with a digit: "abc" has none, and the minus sign of "-3" ends the number
// before it begins, so the result is 0 and not a negative number wrapped to a huge unsigned one.
TEST(WebShareReader, IdWithoutDigitsIsZero) {
    EXPECT_EQ(XmlParser::xmlToWebshare("<webshare id='abc' userId='-3'/>", 0).id, 0u);
    EXPECT_EQ(XmlParser::xmlToWebshare("<webshare id='abc' userId='-3'/>", 0).userId, 0u);
}

TEST(WebShareReader, ListTakesEveryWebshareAtAnyDepth) {
    const std::vector<WebShare> shares =
        XmlParser::xmlToWebshares(webShareFixture("webshares-listing-nested.xml"), 9);
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0].shareName, "first");
    EXPECT_EQ(shares[0].visibility, 1u);
    EXPECT_EQ(shares[0].access, 0u);
    EXPECT_EQ(shares[1].shareName, "second");
    EXPECT_EQ(shares[1].visibility, 3u);
    EXPECT_EQ(shares[1].access, 1u);
}

TEST(WebShareReader, MissingWebshare) {
    const std::string answer = webShareFixture("no-webshare.xml");
    // Caught by hand because the message text is compared too, which EXPECT_THROW does not do.
    // FAIL is reached only if nothing was thrown, and an exception not derived from
    // std::runtime_error escapes the handler and fails the test.
    try {
        XmlParser::xmlToWebshare(answer, 9);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "[WebShareParser] Missing webshare");
    }
    // The same reply that makes the single reader throw is simply an empty list here.
    EXPECT_TRUE(XmlParser::xmlToWebshares(answer, 9).empty());
}

TEST(WebShareReader, Failures) {
    EXPECT_THROW(XmlParser::xmlToWebshares("<webshare", 9), Poco::XML::XMLException);
    // An empty date is not treated like an absent one: absent means the time of reading, while an
    // empty text is parsed and refused.
    EXPECT_THROW(XmlParser::xmlToWebshare("<webshare created=''/>", 9), Poco::SyntaxException);
    EXPECT_THROW(XmlParser::xmlToWebshare("<webshare updated='soon'/>", 9), Poco::SyntaxException);
}

TEST(FavoriteReader, EmbedsTheLastWebshareOwnedByTheSharingUser) {
    const Favorite favorite =
        XmlParser::xmlToFavorite(webShareFixture("favorite-two-webshares.xml"));
    EXPECT_EQ(favorite.id, 70u);
    EXPECT_EQ(favorite.userId, 1u);
    EXPECT_EQ(favorite.sharingUserId, 4u);
    EXPECT_EQ(favorite.sharingUserName, "dana");
    EXPECT_EQ(favorite.favoriteName, "Dana's photos");
    EXPECT_EQ(favorite.description, "d");
    EXPECT_EQ(favorite.password, "p");
    EXPECT_EQ(favorite.access, 3u);
    EXPECT_EQ(favorite.created, kNoon20200101);
    EXPECT_EQ(favorite.itemType, NIMB::ItemType::Container);

    const WebShare& share = favorite.webShare;
    EXPECT_EQ(share.id, 8u);
    EXPECT_EQ(share.shareName, "current");
    ASSERT_EQ(share.folders.size(), 1u);
    EXPECT_EQ(share.folders[0].id, 80u);
    // No owner is passed to xmlToFavorite; the 4 is the favorite's sharingUserId, not its userId
    // 1.
    EXPECT_EQ(share.folders[0].ownerId, 4u);
    ASSERT_EQ(share.documents.size(), 1u);
    EXPECT_EQ(share.documents[0].ownerId, 4u);
}

TEST(FavoriteReader, WithoutWebshareEmbedsZeros) {
    const Clock clock;
    const Favorite favorite =
        XmlParser::xmlToFavorite(webShareFixture("favorite-without-webshare.xml"));
    EXPECT_EQ(favorite.id, 71u);
    EXPECT_EQ(favorite.access, 1u);
    EXPECT_TRUE(clock.spans(favorite.created));
    // "webShareId" is not taken for the embedded share's id.
    EXPECT_EQ(favorite.webShare.id, 0u);
    // With no embedded element the share's times stay 0, unlike those of a web share that was read
    // without dates, which get the current time. The favorite's own created still does.
    EXPECT_EQ(favorite.webShare.created, 0u);
    EXPECT_EQ(favorite.webShare.updated, 0u);
    EXPECT_EQ(favorite.webShare.visibility, 0u);
    EXPECT_EQ(favorite.webShare.access, 0u);
    EXPECT_EQ(favorite.webShare.itemType, NIMB::ItemType::Container);
}

TEST(FavoriteReader, ListAndAccessDefault) {
    const std::vector<Favorite> favorites =
        XmlParser::xmlToFavorites(webShareFixture("favorites-listing.xml"));
    ASSERT_EQ(favorites.size(), 2u);
    EXPECT_EQ(favorites[0].favoriteName, "one");
    EXPECT_EQ(favorites[0].access, 1u);
    EXPECT_EQ(favorites[1].favoriteName, "two");
    EXPECT_EQ(favorites[1].access, 1u);  // absent: 1, unlike a web share
    EXPECT_TRUE(XmlParser::xmlToFavorites("<favorites/>").empty());
}

TEST(FavoriteReader, MissingFavorite) {
    try {
        // A web share on its own does not count as a favorite, so this throws although the reply
        // holds a readable element.
        XmlParser::xmlToFavorite("<favorites><webshare id='4'/></favorites>");
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "[WebShareParser] Missing favorite");
    }
}

TEST(ParseAccess, KnownWordsOnly) {
    const struct {
        const char* word;
        std::uint32_t code;
    } cases[] = {{"read", 1}, {"update", 2}, {"create", 3}, {"write", 7}, {"", 7}, {"READ", 7}};
    for (const auto& c : cases) {
        // 7 is none of the codes 1 to 3, so finding it afterwards proves the call left the
        // variable alone. A caller must therefore set its default before calling, since an unknown
        // word, an empty one or one in the wrong case does not assign anything.
        std::uint32_t code = 7;
        NIMB::parse_access(c.word, code);
        EXPECT_EQ(code, c.code) << '"' << c.word << '"';
    }
}

}  // namespace
