// Awkward caller texts against every public call that puts a text on the wire, in the three
// call forms: each text is either refused at the call, with its code and before anything is
// sent, or carried to the service (and back unchanged, where the service keeps it).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/CountingPublicDelegate.h"
#include "support/PublicWorkloadFixture.h"
#include "support/RecordingItemDelegate.h"
#include "support/SanitizerBuild.h"
#include "vtr/ErrorCodes.h"
#include "vtr/Filter.h"
#include "vtr/GroupManager.h"
#include "vtr/QueryResult.h"
#include "vtr/SubscribeManager.h"
#include "vtr/detail/CallForms.h"

namespace caller_text {
namespace {

using namespace vtr::delegate;
using vtr::CallForm;
using vtr::errorCodes::kInvalidText;
using vtr::errorCodes::kTransferFailed;

// What the service answers to a header or an address longer than it takes; the call fails
// and nothing is stored.
constexpr std::uint32_t kRefusedByService = 400;

// Where a call's text travels: in XML alone, in a header as well (an upload's name), or
// percent-encoded in the request's address (a search's).
enum class Carrier { Xml, Header, Address };

// One awkward text and what becomes of it: carried (0) or refused with a code, for each
// carrier.
struct AwkwardText {
    const char* name;
    std::string text;
    std::uint32_t refusedInXml;
    std::uint32_t refusedInHeader;
    std::uint32_t refusedInAddress;

    std::uint32_t refusedIn(Carrier carrier) const {
        switch (carrier) {
        case Carrier::Xml: return refusedInXml;
        case Carrier::Header: return refusedInHeader;
        case Carrier::Address: return refusedInAddress;
        }
        return 0;
    }
};

const std::vector<AwkwardText>& awkwardTexts() {
    static const std::vector<AwkwardText> texts = {
        {"slashes", "a/b/c", 0, 0, 0},
        {"dot dot", "..", 0, 0, 0},
        {"line breaks", "one\ntwo\r\nthree\rfour", 0, kTransferFailed, 0},
        {"tabs", "\tcol\tumns\t", 0, kTransferFailed, 0},
        {"10,000 characters", std::string(10000, 'x'), 0, kRefusedByService, kRefusedByService},
        {"NUL inside", std::string("before\0after", 12), kInvalidText, kTransferFailed,
         kInvalidText},
        {"invalid UTF-8", "\xff\xfe invalid", kInvalidText, kInvalidText, kInvalidText},
        {"overlong slash", "a\xC0\xAF" "b", kInvalidText, kInvalidText, kInvalidText},
        {"encoded surrogate", "\xED\xA0\x80", kInvalidText, kInvalidText, kInvalidText},
        {"truncated sequence", "caf\xC3", kInvalidText, kInvalidText, kInvalidText},
        {"XML specials", "<a href=\"x\">&amp; 'y'</a>", 0, 0, 0},
        {"percent", "100% %41 %zz", 0, 0, 0},
        {"query and fragment", "a?b=c#d", 0, 0, 0},
        {"backslashes", "a\\b\\", 0, 0, 0},
        // A header's value loses its outer blanks on the way.
        {"outer blanks", "  padded  ", 0, kTransferFailed, 0},
        {"control character", "bell\x07", kInvalidText, kTransferFailed, kInvalidText},
        {"escape character", "\x1b[0m", kInvalidText, kTransferFailed, kInvalidText},
        {"U+FFFF", "x\xEF\xBF\xBF", kInvalidText, kInvalidText, kInvalidText},
        {"multi-byte", "Z\xC3\xBCrich \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80", 0, 0, 0},
    };
    return texts;
}

// What one call came to.
struct Outcome {
    bool succeeded = false;
    std::uint32_t code = 0;
    std::string message;
    // The asynchronous form: its delegate had its report when the call returned.
    bool reportedAtCall = false;
};

template <typename Error>
Outcome failedWith(const Error& error) {
    Outcome outcome;
    outcome.code = error.errorCode;
    outcome.message = error.message;
    return outcome;
}

Outcome success() {
    Outcome outcome;
    outcome.succeeded = true;
    return outcome;
}

// The waiting forms of one operation with a delegate of interface D: `throwing()`, and
// `returning(errorInfo)` (true for a value).
template <typename D, typename Throwing, typename Returning>
Outcome waitingForm(CallForm form, Throwing throwing, Returning returning) {
    if (form == vtr::kThrowing) {
        try {
            throwing();
            return success();
        } catch (const typename D::Exception& e) {
            return failedWith(e.errorInfo.error);
        }
    }
    typename D::ErrorInfo error;
    if (returning(error)) return success();
    return failedWith(error.error);
}

// The three forms, the asynchronous one `async(delegate)`.
template <typename D, typename Async, typename Throwing, typename Returning>
Outcome inForm(CallForm form, Async async, Throwing throwing, Returning returning) {
    if (form != vtr::kAsync) return waitingForm<D>(form, throwing, returning);
    auto d = std::make_shared<CountingPublicDelegate<D>>();
    async(d);
    const bool atCall = d->reports() > 0;
    EXPECT_TRUE(d->waitForReport());
    Outcome outcome = d->succeeded() ? success() : failedWith(d->error().error);
    outcome.reportedAtCall = atCall;
    return outcome;
}

// The same for an upload, whose delegate form reports through a recording delegate.
template <typename Async, typename Throwing, typename Returning>
Outcome uploadInForm(CallForm form, Async async, Throwing throwing, Returning returning) {
    if (form != vtr::kAsync) return waitingForm<UploadDelegate>(form, throwing, returning);
    auto d = std::make_shared<RecordingItemDelegate>();
    async(d);
    const bool atCall = d->count() > 0;
    EXPECT_TRUE(d->waitFor(1));
    Outcome outcome;
    outcome.reportedAtCall = atCall;
    if (d->last().rfind("success", 0) == 0) {
        outcome.succeeded = true;
    } else {
        const vtr::delegate::TransferError error = d->transfer();
        outcome.code = error.errorCode;
        outcome.message = error.message;
    }
    return outcome;
}

class CallerTextTest;

// What a family's call works on, made fresh for each call.
struct Target {
    vtr::Container parent{vtr::DefaultCtor{}};  // an empty container of its own
    vtr::Container container{vtr::DefaultCtor{}};  // "c" in parent, once listed (withItems)
    vtr::Object object{vtr::DefaultCtor{}};        // "o.txt" in parent, once listed
    vtr::Group group{vtr::DefaultCtor{}};          // ann's own group, for the group families
    vtr::Member member{vtr::DefaultCtor{}};        // a new member of it, for kicks and bans
    std::uint64_t groupId = 0;                     // of the group the call made, if any
    // Chains of a query of parent, for the join family: with a delegate, from the throwing
    // form and from the error-returning form, whose error info is `queryError`.
    vtr::QueryChain chain{vtr::DefaultCtor{}};
    std::optional<vtr::QueryChainSync> throwingChain;
    std::optional<vtr::QueryChainSync> errorChain;
    std::shared_ptr<QueryDelegate::ErrorInfo> queryError;
};

struct TextFamily {
    const char* name;
    Carrier carrier;
    // The call can be made once only on its targets and is checked for its refusals alone:
    // what it would carry goes where no listing shows it.
    bool refusalsOnly;
    // Readies what the call needs beyond the target's items, before the count of requests
    // sent is taken; may be empty.
    std::function<void(CallerTextTest&, Target&)> prepare;
    // Makes the call in `form` with `text` on `target`, recording what it made there.
    std::function<Outcome(CallerTextTest&, Target&, CallForm, const std::string& text)> call;
    // The text as the service now lists or keeps it; none when nothing carries it. Empty for
    // a call whose text the service keeps nowhere: its success is then all there is to see.
    std::function<std::optional<std::string>(CallerTextTest&, const Target&)> readBack;
};

const char* formName(CallForm form) {
    switch (form) {
    case vtr::kAsync: return "Delegate";
    case vtr::kThrowing: return "Throwing";
    case vtr::kErrorReturning: return "ErrorReturning";
    }
    return "?";
}

class CallerTextTest : public PublicWorkloadTest {
public:
    // The targets' containers stand on shelves in home, sixteen to a shelf, made and listed a
    // shelf at a time: one listing of a shelf finds sixteen targets. Were they all in home,
    // each new target would list every one made before it, and the test's work would grow with
    // the square of its calls. A target's "c" and "o.txt" are found by listItems(), for the
    // families that call on them.
    Target target() {
        if (stocked_.empty()) stockShelf();
        Target t;
        t.parent = stocked_.front();
        stocked_.erase(stocked_.begin());
        return t;
    }

    // The target's "c" and "o.txt", from a listing of its container past the cache.
    static void listItems(Target& t) {
        vtr::Filter filter;
        filter.setByPassCache(true);
        const vtr::QueryResult listing = t.parent.query(filter).getQueryResult();
        for (const vtr::Item& item : listing.getItemsSnapshot()) {
            if (item.name() == "c") t.container = vtr::Vantrel::castContainer(item);
            if (item.name() == "o.txt") t.object = vtr::Vantrel::castObject(item);
        }
        EXPECT_TRUE(t.container && t.object) << t.parent.name() << " lacks c or o.txt";
    }

    // ann's own group, made below Walkers (the log-in's) on first use. One for the whole
    // test: the session listens to every group it knows on a port of its own, and the local
    // service holds each port's poll on one of its few threads.
    vtr::Group ownGroup() {
        if (ownGroup_) return ownGroup_;
        vtr::Group walkers(vtr::DefaultCtor{});
        for (const vtr::Group& listed : session().groupManager().listGroups()) {
            if (listed && listed.name() == "Walkers") walkers = listed;
        }
        EXPECT_TRUE(walkers) << "no group Walkers";
        ownGroup_ = walkers.createGroup("own", kUser, vtr::Visibility::Public);
        return ownGroup_;
    }

    // A new member of ann's own group, named `alias`.
    vtr::Member newMember(const std::string& alias) {
        groups().addMember(ownGroup().id(), {++lastMemberId_, alias});
        for (const vtr::Member& member : ownGroup().listMembers()) {
            if (member && member.name() == alias) return member;
        }
        ADD_FAILURE() << "no member " << alias;
        return vtr::Member(vtr::DefaultCtor{});
    }

    std::optional<vt::testing::GroupEndpoints::Group> stored(std::uint64_t groupId) {
        return groups().group(groupId);
    }

    std::uint64_t webShareOf(const Target& t) {
        vt::testing::WebShareEndpoints::WebShare share;
        share.ownerId = userId();
        share.ownerName = kUser;
        share.name = t.parent.name();
        share.password = kSharePassword;
        share.itemId = t.parent.id();
        return webShares().addWebShare(share);
    }

    // The name of the item in a fresh listing of `parent` that is not "c" or "o.txt".
    std::optional<std::string> newName(vtr::Container parent) {
        vtr::Filter filter;
        filter.setByPassCache(true);
        const vtr::QueryResult listing = parent.query(filter).getQueryResult();
        std::optional<std::string> found;
        for (const vtr::Item& item : listing.getItemsSnapshot()) {
            if (item.name() == "c" || item.name() == "o.txt") continue;
            EXPECT_FALSE(found) << "a second new item";
            found = item.name();
        }
        return found;
    }

    using PublicWorkloadTest::bobId;
    using PublicWorkloadTest::objectIn;
    using PublicWorkloadTest::session;
    using PublicWorkloadTest::groups;
    using PublicWorkloadTest::tripsShareId;
    using PublicWorkloadTest::webShares;
    using PublicWorkloadTest::shares;
    using StorageServiceTest::settle;
    using StorageServiceTest::userId;
    // The requests the service has received, its push ports' polls aside. Counted in place:
    // the test asks before every call, and a copy of the growing log each time made the test's
    // work grow with the square of its calls.
    std::size_t requestsSent() {
        vt::testing::RequestMatch polls;
        polls.path = vt::testing::PushPorts::kPathPrefix;
        polls.pathIsPrefix = true;
        return service().requestCountExcept(polls);
    }

private:
    static constexpr int kTargetsPerShelf = 16;

    // A new shelf in home holding the next targets, "t<n>" each with its "c" and "o.txt".
    void stockShelf() {
        const std::string shelfName = "shelf " + std::to_string(++shelves_);
        const auto shelfId = model().addContainer(homeId(), shelfName);
        std::vector<std::string> names;
        for (int i = 0; i < kTargetsPerShelf; ++i) {
            names.push_back("t" + std::to_string(++targets_));
            const auto parentId = model().addContainer(shelfId, names.back());
            model().addContainer(parentId, "c");
            model().addDocument(parentId, {"o.txt"});
        }
        vtr::Container shelf = containerIn(home(), shelfName);
        vtr::Filter filter;
        filter.setByPassCache(true);
        const vtr::QueryResult listing = shelf.query(filter).getQueryResult();
        for (const std::string& name : names) {
            vtr::Container found{vtr::DefaultCtor{}};
            for (const vtr::Item& item : listing.getItemsSnapshot()) {
                if (item.name() == name) found = vtr::Vantrel::castContainer(item);
            }
            EXPECT_TRUE(found) << shelfName << " holds no " << name;
            if (found) stocked_.push_back(found);
        }
        ASSERT_FALSE(stocked_.empty());
    }

    vtr::Group ownGroup_{vtr::DefaultCtor{}};
    std::uint64_t lastMemberId_ = 900000;
    std::vector<vtr::Container> stocked_;  // targets made and listed, not yet handed out
    int shelves_ = 0;
    int targets_ = 0;
};

constexpr const char* kContent = "some content";

void inOwnGroup(CallerTextTest& test, Target& t) { t.group = test.ownGroup(); }
void withItems(CallerTextTest&, Target& t) { CallerTextTest::listItems(t); }

// A filter with the query text `text` that the service must answer.
vtr::Filter queryFilter(const std::string& text) {
    vtr::Filter filter;
    filter.setQuery(text).setByPassCache(true);
    return filter;
}

// A group below t.group, whose id goes to t.groupId.
Outcome createGroup(Target& t, CallForm form, const std::string& name,
                    const std::string& alias) {
    const auto open = vtr::Visibility::Public;
    return inForm<CreateGroupDelegate>(
        form,
        [&](auto d) {
            t.group.createGroup(name, alias, open, d);
            if (d->waitForReport() && d->succeeded()) t.groupId = d->success().id();
        },
        [&] { t.groupId = t.group.createGroup(name, alias, open).id(); },
        [&](auto& e) {
            const auto made = t.group.createGroup(name, alias, open, e);
            if (made) t.groupId = made.value().id();
            return bool(made);
        });
}

std::vector<TextFamily> textFamilies() {
    return {
        {"container name", Carrier::Xml, false, {},
         [](CallerTextTest&, Target& t, CallForm form, const std::string& text) {
             return inForm<CreateContainerDelegate>(
                 form, [&](auto d) { t.parent.createContainer(text, d); },
                 [&] { t.parent.createContainer(text); },
                 [&](auto& e) { return bool(t.parent.createContainer(text, e)); });
         },
         [](CallerTextTest& test, const Target& t) { return test.newName(t.parent); }},
        {"object name", Carrier::Xml, false, {},
         [](CallerTextTest&, Target& t, CallForm form, const std::string& text) {
             return inForm<CreateObjectDelegate>(
                 form, [&](auto d) { t.parent.createObject(text, d); },
                 [&] { t.parent.createObject(text, vtr::KeyValues{}); },
                 [&](auto& e) { return bool(t.parent.createObject(text, vtr::KeyValues{}, e)); });
         },
         [](CallerTextTest& test, const Target& t) { return test.newName(t.parent); }},
        {"upload name", Carrier::Header, false, {},
         [](CallerTextTest&, Target& t, CallForm form, const std::string& text) {
             const auto size = std::string(kContent).size();
             return uploadInForm(
                 form, [&](auto d) { t.parent.upload(text, size, kContent, d); },
                 [&] { t.parent.upload(text, size, kContent); },
                 [&](auto& e) { return bool(t.parent.upload(text, size, kContent, e)); });
         },
         [](CallerTextTest& test, const Target& t) { return test.newName(t.parent); }},
        {"container rename", Carrier::Xml, false, withItems,
         [](CallerTextTest&, Target& t, CallForm form, const std::string& text) {
             return inForm<container::RenameDelegate>(
                 form, [&](auto d) { t.container.rename(text, d); },
                 [&] { t.container.rename(text); },
                 [&](auto& e) { return bool(t.container.rename(text, e)); });
         },
         [](CallerTextTest& test, const Target& t) { return test.newName(t.parent); }},
        {"object rename", Carrier::Xml, false, withItems,
         [](CallerTextTest&, Target& t, CallForm form, const std::string& text) {
             return inForm<object::RenameDelegate>(
                 form, [&](auto d) { t.object.rename(text, d); },
                 [&] { t.object.rename(text); },
                 [&](auto& e) { return bool(t.object.rename(text, e)); });
         },
         [](CallerTextTest& test, const Target& t) { return test.newName(t.parent); }},
        {"key value", Carrier::Xml, false, withItems,
         [](CallerTextTest&, Target& t, CallForm form, const std::string& text) {
             const vtr::KeyValues values = {{"note", {text, false}}};
             return inForm<UpdateKeyValuesDelegate>(
                 form, [&](auto d) { t.object.updateKeyValues(values, d); },
                 [&] { t.object.updateKeyValues(values); },
                 [&](auto& e) { return bool(t.object.updateKeyValues(values, e)); });
         },
         [](CallerTextTest& test, const Target& t) -> std::optional<std::string> {
             const vtr::KeyValues listed = test.objectIn(t.parent, "o.txt").keyValues();
             const auto note = listed.find("note");
             if (note == listed.end()) return std::nullopt;
             return note->second.first;
         }},
        {"share description", Carrier::Xml, false, withItems,
         [](CallerTextTest& test, Target& t, CallForm form, const std::string& text) {
             const auto bob = test.bobId();
             return inForm<ShareDelegate>(
                 form, [&](auto d) { t.container.share(bob, text, d); },
                 [&] { t.container.share(bob, text); },
                 [&](auto& e) { return bool(t.container.share(bob, text, e)); });
         },
         [](CallerTextTest& test, const Target& t) -> std::optional<std::string> {
             for (const auto& share : test.shares().shares()) {
                 for (const auto& folder : share.folders) {
                     if (folder.second == t.container.id()) return share.description;
                 }
             }
             return std::nullopt;
         }},
        // The text is both the description and the password.
        {"publication texts", Carrier::Xml, false, withItems,
         [](CallerTextTest&, Target& t, CallForm form, const std::string& text) {
             const auto read = vtr::PublishAccess::Read;
             const auto open = vtr::PublishVisibility::Public;
             return inForm<PublishDelegate>(
                 form, [&](auto d) { t.container.publish(read, open, text, text, d); },
                 [&] { t.container.publish(read, open, text, text); },
                 [&](auto& e) { return bool(t.container.publish(read, open, text, text, e)); });
         },
         [](CallerTextTest& test, const Target& t) -> std::optional<std::string> {
             for (const auto& share : test.webShares().webShares()) {
                 if (share.itemId != t.container.id()) continue;
                 EXPECT_EQ(share.password, share.description);
                 return share.description;
             }
             return std::nullopt;
         }},
        {"subscription name", Carrier::Xml, false, {},
         [](CallerTextTest& test, Target& t, CallForm form, const std::string& text) {
             auto manager = test.session().subscribeManager();
             const auto ann = test.userId();
             const auto share = test.webShareOf(t);
             const std::string shareName = t.parent.name();
             return inForm<SubscribeDelegate>(
                 form,
                 [&](auto d) { manager.subscribe(ann, "ann", share, shareName, "pw", text, d); },
                 [&] { manager.subscribe(ann, "ann", share, shareName, "pw", text); },
                 [&](auto& e) {
                     return bool(
                         manager.subscribe(ann, "ann", share, shareName, "pw", text, e));
                 });
         },
         [](CallerTextTest& test, const Target& t) -> std::optional<std::string> {
             for (const auto& share : test.webShares().webShares()) {
                 if (share.itemId != t.parent.id()) continue;
                 for (const auto& favorite : test.webShares().favorites()) {
                     if (favorite.webShareId == share.id) return favorite.name;
                 }
             }
             return std::nullopt;
         }},
        // The text is both the new group's name and the alias of ann in it.
        {"group texts", Carrier::Xml, false, inOwnGroup,
         [](CallerTextTest&, Target& t, CallForm form, const std::string& text) {
             return createGroup(t, form, text, text);
         },
         [](CallerTextTest& test, const Target& t) -> std::optional<std::string> {
             const auto group = test.stored(t.groupId);
             if (!group) return std::nullopt;
             EXPECT_EQ(group->ownerAlias, group->name);
             return group->name;
         }},
        // Renamed over and over, to each text in turn.
        {"group rename", Carrier::Xml, false, inOwnGroup,
         [](CallerTextTest&, Target& t, CallForm form, const std::string& text) {
             return inForm<group::RenameDelegate>(
                 form, [&](auto d) { t.group.rename(text, d); }, [&] { t.group.rename(text); },
                 [&](auto& e) { return bool(t.group.rename(text, e)); });
         },
         [](CallerTextTest& test, const Target& t) -> std::optional<std::string> {
             const auto group = test.stored(t.group.id());
             if (!group) return std::nullopt;
             return group->name;
         }},
        {"role name", Carrier::Xml, false, inOwnGroup,
         [](CallerTextTest&, Target& t, CallForm form, const std::string& text) {
             return inForm<CreateRoleDelegate>(
                 form, [&](auto d) { t.group.createRole(text, d); },
                 [&] { t.group.createRole(text); },
                 [&](auto& e) { return bool(t.group.createRole(text, e)); });
         },
         [](CallerTextTest& test, const Target& t) -> std::optional<std::string> {
             const auto group = test.stored(t.group.id());
             if (!group || group->roles.empty()) return std::nullopt;
             return group->roles.back().name;
         }},
        {"ban comment", Carrier::Xml, false,
         [](CallerTextTest& test, Target& t) {
             t.group = test.ownGroup();
             t.member = test.newMember(t.parent.name());
         },
         [](CallerTextTest&, Target& t, CallForm form, const std::string& text) {
             return inForm<BanDelegate>(
                 form, [&](auto d) { t.member.ban(text, d); }, [&] { t.member.ban(text); },
                 [&](auto& e) { return bool(t.member.ban(text, e)); });
         },
         [](CallerTextTest& test, const Target& t) -> std::optional<std::string> {
             const auto group = test.stored(t.group.id());
             if (!group || group->bans.empty()) return std::nullopt;
             return group->bans.back().reason;
         }},
        {"kick comment", Carrier::Xml, false,
         [](CallerTextTest& test, Target& t) { t.member = test.newMember(t.parent.name()); },
         [](CallerTextTest&, Target& t, CallForm form, const std::string& text) {
             return inForm<KickDelegate>(
                 form, [&](auto d) { t.member.kick(text, d); }, [&] { t.member.kick(text); },
                 [&](auto& e) { return bool(t.member.kick(text, e)); });
         },
         {}},
        // The lookups send their texts and keep none: success is all there is to see.
        {"query text", Carrier::Xml, false, {},
         [](CallerTextTest&, Target& t, CallForm form, const std::string& text) {
             const vtr::Filter filter = queryFilter(text);
             return inForm<QueryDelegate>(
                 form, [&](auto d) { t.parent.query(filter, d); },
                 [&] { t.parent.query(filter); },
                 [&](auto& e) {
                     t.parent.query(filter, e);
                     return e.error.errorCode == 0;
                 });
         },
         {}},
        {"search query text", Carrier::Address, false, {},
         [](CallerTextTest& test, Target& t, CallForm form, const std::string& text) {
             const vtr::Filter filter = queryFilter(text);
             auto& session = test.session();
             const auto id = t.parent.id();
             return inForm<QueryDelegate>(
                 form, [&](auto d) { session.search(filter, id, d); },
                 [&] { session.search(filter, id); },
                 [&](auto& e) { return bool(session.search(filter, id, e)); });
         },
         {}},
        {"search tags", Carrier::Address, false, {},
         [](CallerTextTest&, Target& t, CallForm form, const std::string& text) {
             return inForm<QueryDelegate>(
                 form, [&](auto d) { t.parent.search(text, d); }, [&] { t.parent.search(text); },
                 [&](auto& e) { return bool(t.parent.search(text, e)); });
         },
         {}},
        // No container has the path: the service's answer is a failure, so only the refusals
        // are checked.
        {"path", Carrier::Xml, true, {},
         [](CallerTextTest&, Target& t, CallForm form, const std::string& text) {
             const std::string path = "/" + text;
             return inForm<QueryDelegate>(
                 form, [&](auto d) { t.parent.queryWithPath(path, d); },
                 [&] { t.parent.queryWithPath(path); },
                 [&](auto& e) { return bool(t.parent.queryWithPath(path, e)); });
         },
         {}},
        // The text is both the search text and the filter expression.
        {"group search texts", Carrier::Xml, false, {},
         [](CallerTextTest& test, Target&, CallForm form, const std::string& text) {
             const auto filter = vtr::GroupFilter().setQuery(text).setFilter(text);
             auto manager = test.session().groupManager();
             return inForm<SearchGroupsDelegate>(
                 form, [&](auto d) { manager.searchGroups(filter, d, 0); },
                 [&] { manager.searchGroups(filter, 0); },
                 [&](auto& e) { return bool(manager.searchGroups(filter, 0, e)); });
         },
         {}},
        // The text is every text of the log-in, which no account has: only the refusals are
        // checked. A refused log-in still returns its session in the delegate form.
        {"log-in texts", Carrier::Xml, true, {},
         [](CallerTextTest&, Target&, CallForm form, const std::string& text) {
             return inForm<LogInDelegate>(
                 form,
                 [&](auto d) {
                     vtr::Vantrel halfMade = vtr::Vantrel::logIn(text, text, text, text, d);
                     EXPECT_TRUE(halfMade);
                     if (halfMade) halfMade.terminate();
                 },
                 [&] { vtr::Vantrel::logIn(text, text, text, text); },
                 [&](auto& e) { return bool(vtr::Vantrel::logIn(text, text, text, text, e)); });
         },
         {}},
        // The text is every text of the new account: only the refusals are checked.
        {"account texts", Carrier::Xml, true, {},
         [](CallerTextTest&, Target&, CallForm form, const std::string& text) {
             return inForm<CreateAccountDelegate>(
                 form,
                 [&](auto d) {
                     EXPECT_EQ(vtr::Vantrel::createAccount(text, text, text, text, text, text,
                                                           text, d),
                               0u);
                 },
                 [&] { vtr::Vantrel::createAccount(text, text, text, text, text, text, text); },
                 [&](auto& e) {
                     return bool(vtr::Vantrel::createAccount(text, text, text, text, text, text,
                                                             text, e));
                 });
         },
         {}},
        // The text is both key2 and the constraints' query. No object of parent has the key
        // "k" the join reads: only the refusals are checked.
        {"query join texts", Carrier::Xml, true,
         [](CallerTextTest&, Target& t) {
             auto d = std::make_shared<CountingPublicDelegate<QueryDelegate>>();
             t.chain = t.parent.query(d);
             EXPECT_TRUE(d->waitForReport() && d->succeeded());
             t.throwingChain = t.parent.query();
             t.queryError = std::make_shared<QueryDelegate::ErrorInfo>();
             t.errorChain = t.parent.query(*t.queryError);
         },
         [](CallerTextTest&, Target& t, CallForm form, const std::string& text) {
             const vtr::Filter constraints = queryFilter(text);
             return inForm<JoinDelegate>(
                 form, [&](auto d) { t.chain.join(t.parent, "k", text, constraints, d); },
                 [&] { t.throwingChain->join(t.parent, "k", text, constraints); },
                 [&](auto& e) {
                     t.errorChain->join(t.parent, "k", text, constraints);
                     e = *t.queryError;
                     return e.error.errorCode == 0;
                 });
         },
         {}},
        // ann is a member of her own group already: the service would refuse the join.
        {"join texts", Carrier::Xml, true, inOwnGroup,
         [](CallerTextTest&, Target& t, CallForm form, const std::string& text) {
             const auto open = vtr::Visibility::Public;
             return inForm<group::JoinDelegate>(
                 form, [&](auto d) { t.group.join(text, open, text, d); },
                 [&] { t.group.join(text, open, text); },
                 [&](auto& e) { return bool(t.group.join(text, open, text, e)); });
         },
         {}},
    };
}

class CallerTextInForm : public CallerTextTest,
                         public ::testing::WithParamInterface<CallForm> {};

// Whether the form takes every text, or only the first text of each fate in each family. A
// text is checked, refused or carried by code every form shares; what each form has of its own
// is how it reports each fate. Under a sanitizer, whose calls cost many times a plain build's,
// the delegate form takes every text and the waiting forms one of each fate: the texts they
// skip would run the shared code again, which the sanitizer has seen by then. The plain build
// runs every text in every form.
bool everyText(CallForm form) {
#if defined(VT_UNDER_SANITIZER)
    return form == vtr::kAsync;
#else
    static_cast<void>(form);
    return true;
#endif
}

// One form per test: each test's session makes fewer groups than the local service has
// threads to hold their ports' polls.
TEST_P(CallerTextInForm, EachTextIsRefusedAtTheCallOrCarriedUnchanged) {
    const CallForm form = GetParam();
    for (const TextFamily& family : textFamilies()) {
        std::set<std::uint32_t> fatesMet;
        for (const AwkwardText& awkward : awkwardTexts()) {
            SCOPED_TRACE(std::string(family.name) + ", " + awkward.name);
            const std::uint32_t refusal = awkward.refusedIn(family.carrier);
            if (refusal == 0 && family.refusalsOnly) continue;
            if (!fatesMet.insert(refusal).second && !everyText(form)) continue;
            Target t = target();
            if (family.prepare) family.prepare(*this, t);
            settle();
            const std::size_t before = requestsSent();
            const Outcome outcome = family.call(*this, t, form, awkward.text);
            if (refusal == kRefusedByService) {
                EXPECT_FALSE(outcome.succeeded);
                if (family.readBack) EXPECT_EQ(family.readBack(*this, t), std::nullopt);
                continue;
            }
            if (refusal != 0) {
                EXPECT_FALSE(outcome.succeeded);
                EXPECT_EQ(outcome.code, refusal) << outcome.message;
                EXPECT_EQ(outcome.message.rfind("The argument '", 0), 0u) << outcome.message;
                if (form == vtr::kAsync) {
                    EXPECT_TRUE(outcome.reportedAtCall);
                }
                settle();
                EXPECT_EQ(requestsSent(), before) << "a refused call sent a request";
                continue;
            }
            EXPECT_TRUE(outcome.succeeded) << outcome.code << " " << outcome.message;
            if (!outcome.succeeded || !family.readBack) continue;
            EXPECT_EQ(family.readBack(*this, t), std::optional<std::string>(awkward.text));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CallForms, CallerTextInForm,
                         ::testing::Values(vtr::kAsync, vtr::kThrowing, vtr::kErrorReturning),
                         [](const ::testing::TestParamInfo<CallForm>& info) {
                             return std::string(formName(info.param));
                         });

}  // namespace
}  // namespace caller_text
