/*
 * Drives the access list, share and publish calls of container and object handles against a
 * scripted service, and checks both what the caller hears and what the service ends up holding.
 * Three helpers reduce the delegate, throwing and error-returning forms of a call to the same
 * failure record, so that one table can cover them all. The other tests set up lists, refusals or
 * held requests on the service, make the call, wait for the recorder and then compare its reports
 * with the lists and shares on both sides. Order matters in them: a hold or a failure rule has to
 * be in place before the call it is meant to catch, and report counts are read after the traffic
 * has settled when a late second report has to be ruled out.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "LocalService.h"
#include "internal/collaboration/ShareManagerInternal.h"
#include "support/Printed.h"
#include "support/Latch.h"
#include "support/PublicSharingFixture.h"
#include "support/RecordingPublicSharingDelegates.h"
#include "vtr/Container.h"
#include "vtr/ErrorCodes.h"
#include "vtr/Object.h"
#include "vtr/Vantrel.h"

namespace {

using vt::testing::printed;

using vt::testing::Reply;
using vt::testing::RequestMatch;
using vtr::PublishAccess;
using vtr::PublishVisibility;

// The password given to each publish call in the failure table. It is distinctive enough that
// finding it in a failure's text means the call put it there.
constexpr const char* kSecret = "pw-4471";


// What each form of a failed call leaves to read: the rendered context, and every text the
// caller sees (to look for the password in).
struct Failure {
    // Compared as a whole with the expected sentence and signature, so a change in punctuation
    // fails the test too.
    std::string context;
    // Searched for the password and not compared. What goes in depends on the form: context plus
    // printed error, the exception's what(), or the printed error info.
    std::string everything;
};

// Runs the delegate form with a fresh recorder and waits for its report. Recorder is given
// explicitly by the caller, because the call's lambda takes its delegate as auto and so offers
// nothing to deduce it from.
template <typename Recorder, typename Call>
Failure failAsync(Call&& call) {
    auto recorder = std::make_shared<Recorder>();
    call(recorder);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. The wait comes first, since the context and error read below are there once the
    // report has arrived.
    EXPECT_TRUE(recorder->reported.wait());
    EXPECT_EQ(recorder->successes.load(), 0);
    const std::string context = recorder->context();
    // The error is printed in full next to the context, so a password hidden in a message or
    // reason would be found as well.
    return {context, context + printed(recorder->error())};
}

// Runs the throwing form and reads the failure from the exception. An exception of another type is
// not caught here and goes on to the test framework, which fails the test.
template <typename Exception, typename Call>
Failure failThrowing(Call&& call) {
    try {
        call();
    } catch (const Exception& e) {
        return {e.errorInfo.context, e.what()};
    }
    // Reached when the call returns normally. The empty record returned after it then also fails
    // the comparison of contexts, under the trace of the same signature.
    ADD_FAILURE() << "nothing thrown";
    return {};
}

// Runs the form that returns an optional and fills an error by reference. ErrorInfo is named by
// the caller, as each operation has its own error type.
template <typename ErrorInfo, typename Call>
Failure failReturning(Call&& call) {
    ErrorInfo error;
    // An empty optional converts to false and stands for failure. The error is read after the
    // call, which is what fills it.
    EXPECT_FALSE(call(error));
    return {error.context, printed(error)};
}

using Entry = vt::testing::ShareEndpoints::Entry;

// One entry that lets user 7 read. It matches what holdsBob looks for, so a list written by a walk
// can be recognised on the service's side.
const vtr::AclMap kBobReads{{7, {vtr::Permissions::Read, vtr::AclScope::User}}};

// Puts item and share ids into the request fragments and fault texts that the service is told to
// match or to send.
std::string id(std::uint64_t value) { return std::to_string(value); }

class ItemSharingTest : public PublicSharingTest {
protected:
    // Counts the requests for one action that reached the service. Tests compare it with zero,
    // with an expected total or with an earlier reading.
    std::size_t sent(const std::string& action) {
        return service().requestCount(RequestMatch::soap(action));
    }
    // Whether the service holds an entry for user 7 in the list.
    static bool holdsBob(const std::optional<vt::testing::ShareEndpoints::AccessList>& list) {
        // A missing list counts as not holding the entry, so a false result does not tell a list
        // without user 7 from no list at all.
        if (!list) return false;
        for (const Entry& entry : list->entries) {
            // Both parts are needed: users and groups are told apart by the flag, so a group with
            // id 7 must not count.
            if (entry.user && entry.id == 7) return true;
        }
        return false;
    }
};

// Every overload of the two handles names itself, and the call's arguments, in its failure;
// the password of a publication never appears. The service fails every request.
TEST_F(ItemSharingTest, EveryOverloadNamesItselfAndItsArgumentsInItsFailure) {
    vtr::Container c = container(tripsId_);
    vtr::Object o = object(notesId_);
    // The rule is set after both handles exist, so that making them is not itself subject to the
    // failure. From here on the calls in the table meet the 500 reply.
    service().failWith(RequestMatch::any(), Reply{500, "<html>down</html>", "text/html"});

    using AclX = vtr::delegate::AclDelegate::Exception;
    using ShareX = vtr::delegate::ShareDelegate::Exception;
    using UnShareX = vtr::delegate::UnShareDelegate::Exception;
    using PublishX = vtr::delegate::PublishDelegate::Exception;
    using UnPublishX = vtr::delegate::UnPublishDelegate::Exception;
    using UnSubscribeX = vtr::delegate::UnSubscribeDelegate::Exception;
    using C = vtr::Container;
    using O = vtr::Object;
    const vtr::AclMap acl{{7, {vtr::Permissions::Read, vtr::AclScope::User}}};
    // The expected sentences print these two as numbers: Read shows as security=1 and Private as
    // privacy=3.
    const auto R = PublishAccess::Read;
    const auto P = PublishVisibility::Private;
    // The item's name and id in single quotes: with id 42 this gives 'Trips(42)'. The object's
    // text below uses double quotes instead, and since contexts are compared whole, the difference
    // is part of what is checked.
    const std::string trips = "'Trips(" + std::to_string(tripsId_) + ")'";
    const std::string notes = "\"notes.txt(" + std::to_string(notesId_) + ")\"";
    const std::string cSetAcl = "Failed to set ACL for container " + trips;
    const std::string cGetAcl = "Failed to get ACL for container " + trips;
    const std::string cShare =
        "Failed to share toUserGroup=12, description=\"team\" for container " + trips;
    const std::string cUnShare = "Failed to unshare shareId=5 for container " + trips;
    const std::string cPublish =
        "Failed to publish security=1, privacy=3, description=\"team\" for container " + trips;
    const std::string cUnPublish = "Failed to unpublish for container " + trips;
    const std::string cUnSubscribe = "Failed to unsubscribe for container " + trips;
    // The object's sentences are worded and spaced differently from the container's, so they are
    // spelled out one by one and not built from a common pattern.
    const std::string oSetAcl = "Failed to set ACL \"\"";
    const std::string oGetAcl = "Failed to get ACL\"\"";
    const std::string oShare = "Failed to share object to user group=\"12 with description= team\"";
    const std::string oUnShare = "Failed to Unshare object =\"\"";
    const std::string oPublish = "Failed to Publish object =" + notes;

    // One row for each overload: the signature expected as fnName, the expected sentence, and a
    // closure that makes the call. The closures run in the loop and not while the table is built,
    // so a failure inside one is reported under that row's trace.
    const struct Case {
        const char* signature;
        std::string sentence;
        std::function<Failure()> fail;
    } cases[] = {
        {"void vtr::Container::setAcl(vtr::AclMap, vtr::Container::SetAclDelegatePtr)", cSetAcl,
         [&] { return failAsync<RecordingAcl>([&](auto d) { c.setAcl(acl, d); }); }},
        {"vtr::delegate::AclDelegate::Success vtr::Container::setAcl(vtr::AclMap)", cSetAcl,
         [&] { return failThrowing<AclX>([&] { c.setAcl(acl); }); }},
        {"vtr::util::Optional<vtr::AclMap> vtr::Container::setAcl(vtr::AclMap, "
         "vtr::Container::SetAclError&)",
         cSetAcl, [&] { return failReturning<C::SetAclError>([&](auto& e) { return c.setAcl(acl, e); }); }},
        {"void vtr::Container::getAcl(vtr::Container::GetAclDelegatePtr)", cGetAcl,
         [&] { return failAsync<RecordingAcl>([&](auto d) { c.getAcl(d); }); }},
        {"vtr::delegate::AclDelegate::Success vtr::Container::getAcl()", cGetAcl,
         [&] { return failThrowing<AclX>([&] { c.getAcl(); }); }},
        {"vtr::util::Optional<vtr::AclMap> vtr::Container::getAcl(vtr::Container::GetAclError&)",
         cGetAcl, [&] { return failReturning<C::GetAclError>([&](auto& e) { return c.getAcl(e); }); }},
        {"void vtr::Container::share(vtr::UserId, std::string, vtr::Container::ShareDelegatePtr)",
         cShare, [&] { return failAsync<RecordingShare>([&](auto d) { c.share(12, "team", d); }); }},
        {"vtr::delegate::ShareDelegate::Success vtr::Container::share(vtr::UserId, std::string)",
         cShare, [&] { return failThrowing<ShareX>([&] { c.share(12, "team"); }); }},
        {"vtr::util::Optional<vtr::delegate::ShareSuccess> vtr::Container::share(vtr::UserId, "
         "std::string, vtr::Container::ShareError&)",
         cShare,
         [&] { return failReturning<C::ShareError>([&](auto& e) { return c.share(12, "team", e); }); }},
        {"void vtr::Container::unShare(vtr::ShareId, vtr::Container::UnShareDelegatePtr)",
         cUnShare, [&] { return failAsync<RecordingUnShare>([&](auto d) { c.unShare(5, d); }); }},
        {"vtr::delegate::UnShareDelegate::Success vtr::Container::unShare(vtr::ShareId)",
         cUnShare, [&] { return failThrowing<UnShareX>([&] { c.unShare(5); }); }},
        {"vtr::util::Optional<vtr::delegate::UnShareSuccess> vtr::Container::unShare("
         "vtr::ShareId, vtr::Container::UnShareError&)",
         cUnShare,
         [&] { return failReturning<C::UnShareError>([&](auto& e) { return c.unShare(5, e); }); }},
        {"void vtr::Container::publish(vtr::PublishAccess, vtr::PublishVisibility, std::string, "
         "std::string, vtr::Container::PublishDelegatePtr)",
         cPublish,
         [&] {
             // The description is expected back in the sentence while the password, passed right
             // after it, must be absent. Swapping the two arguments would fail both checks.
             return failAsync<RecordingPublish>([&](auto d) { c.publish(R, P, "team", kSecret, d); });
         }},
        {"vtr::delegate::PublishSuccess vtr::Container::publish(vtr::PublishAccess, "
         "vtr::PublishVisibility, std::string, std::string)",
         cPublish, [&] { return failThrowing<PublishX>([&] { c.publish(R, P, "team", kSecret); }); }},
        {"vtr::util::Optional<vtr::delegate::PublishSuccess> vtr::Container::publish("
         "vtr::PublishAccess, vtr::PublishVisibility, std::string, std::string, "
         "vtr::Container::PublishError&)",
         cPublish,
         [&] {
             return failReturning<C::PublishError>(
                 [&](auto& e) { return c.publish(R, P, "team", kSecret, e); });
         }},
        {"void vtr::Container::unPublish(vtr::Container::UnPublishDelegatePtr)", cUnPublish,
         [&] { return failAsync<RecordingUnPublish>([&](auto d) { c.unPublish(d); }); }},
        {"vtr::delegate::UnPublishSuccess vtr::Container::unPublish()", cUnPublish,
         [&] { return failThrowing<UnPublishX>([&] { c.unPublish(); }); }},
        {"vtr::util::Optional<vtr::delegate::UnPublishSuccess> vtr::Container::unPublish("
         "vtr::Container::UnPublishError&)",
         cUnPublish,
         [&] { return failReturning<C::UnPublishError>([&](auto& e) { return c.unPublish(e); }); }},
        {"void vtr::Container::unSubscribe(vtr::Container::UnSubscribeDelegatePtr)", cUnSubscribe,
         [&] { return failAsync<RecordingUnSubscribe>([&](auto d) { c.unSubscribe(d); }); }},
        {"vtr::delegate::UnSubscribeSuccess vtr::Container::unSubscribe()", cUnSubscribe,
         [&] { return failThrowing<UnSubscribeX>([&] { c.unSubscribe(); }); }},
        {"vtr::util::Optional<vtr::delegate::UnSubscribeSuccess> vtr::Container::unSubscribe("
         "vtr::Container::UnSubscribeError&)",
         cUnSubscribe,
         [&] {
             return failReturning<C::UnSubscribeError>([&](auto& e) { return c.unSubscribe(e); });
         }},
        {"void vtr::Object::setAcl(vtr::AclMap, vtr::Object::SetAclDelegatePtr)", oSetAcl,
         [&] { return failAsync<RecordingAcl>([&](auto d) { o.setAcl(acl, d); }); }},
        {"vtr::AclMap vtr::Object::setAcl(vtr::AclMap)", oSetAcl,
         [&] { return failThrowing<AclX>([&] { o.setAcl(acl); }); }},
        {"vtr::util::Optional<vtr::AclMap> vtr::Object::setAcl(vtr::AclMap, "
         "vtr::Object::SetAclError&)",
         oSetAcl, [&] { return failReturning<O::SetAclError>([&](auto& e) { return o.setAcl(acl, e); }); }},
        {"void vtr::Object::getAcl(vtr::Object::GetAclDelegatePtr)", oGetAcl,
         [&] { return failAsync<RecordingAcl>([&](auto d) { o.getAcl(d); }); }},
        {"vtr::AclMap vtr::Object::getAcl()", oGetAcl,
         [&] { return failThrowing<AclX>([&] { o.getAcl(); }); }},
        {"vtr::util::Optional<vtr::AclMap> vtr::Object::getAcl(vtr::Object::GetAclError&)",
         oGetAcl, [&] { return failReturning<O::GetAclError>([&](auto& e) { return o.getAcl(e); }); }},
        {"void vtr::Object::share(vtr::UserId, std::string, vtr::Object::ShareDelegatePtr)",
         oShare, [&] { return failAsync<RecordingShare>([&](auto d) { o.share(12, "team", d); }); }},
        {"vtr::delegate::ShareSuccess vtr::Object::share(vtr::UserId, std::string)", oShare,
         [&] { return failThrowing<ShareX>([&] { o.share(12, "team"); }); }},
        {"vtr::util::Optional<vtr::delegate::ShareSuccess> vtr::Object::share(vtr::UserId, "
         "std::string, vtr::Object::ShareError&)",
         oShare,
         [&] { return failReturning<O::ShareError>([&](auto& e) { return o.share(12, "team", e); }); }},
        {"void vtr::Object::unShare(vtr::ShareId, vtr::Object::UnShareDelegatePtr)", oUnShare,
         [&] { return failAsync<RecordingUnShare>([&](auto d) { o.unShare(5, d); }); }},
        {"vtr::delegate::UnShareSuccess vtr::Object::unShare(vtr::ShareId)", oUnShare,
         [&] { return failThrowing<UnShareX>([&] { o.unShare(5); }); }},
        {"vtr::util::Optional<vtr::delegate::UnShareSuccess> vtr::Object::unShare(vtr::ShareId, "
         "vtr::delegate::UnShareDelegate::ErrorInfo&)",
         oUnShare,
         [&] {
             // The signature expected here names the delegate's ErrorInfo where the other rows
             // name an alias of the handle's class, so the type is passed in that spelling.
             return failReturning<vtr::delegate::UnShareDelegate::ErrorInfo>(
                 [&](auto& e) { return o.unShare(5, e); });
         }},
        {"void vtr::Object::publish(vtr::PublishAccess, vtr::PublishVisibility, std::string, "
         "std::string, vtr::Object::PublishDelegatePtr)",
         oPublish,
         [&] {
             return failAsync<RecordingPublish>([&](auto d) { o.publish(R, P, "team", kSecret, d); });
         }},
        {"vtr::delegate::PublishSuccess vtr::Object::publish(vtr::PublishAccess, "
         "vtr::PublishVisibility, std::string, std::string)",
         oPublish, [&] { return failThrowing<PublishX>([&] { o.publish(R, P, "team", kSecret); }); }},
        {"vtr::util::Optional<vtr::delegate::PublishSuccess> vtr::Object::publish("
         "vtr::PublishAccess, vtr::PublishVisibility, std::string, std::string, "
         "vtr::Object::PublishError&)",
         oPublish,
         [&] {
             return failReturning<O::PublishError>(
                 [&](auto& e) { return o.publish(R, P, "team", kSecret, e); });
         }},
        {"void vtr::Object::unPublish(vtr::Object::UnPublishDelegatePtr)",
         "Failed to Unpublish object =" + notes,
         [&] { return failAsync<RecordingUnPublish>([&](auto d) { o.unPublish(d); }); }},
        {"void vtr::Object::unSubscribe(vtr::Object::UnSubscribeDelegatePtr)",
         "Failed to Unsubscribe object =" + notes,
         [&] { return failAsync<RecordingUnSubscribe>([&](auto d) { o.unSubscribe(d); }); }},
    };
    // Guards against a row being dropped unnoticed: 21 rows for the container, seven operations in
    // three forms each, and 17 for the object, five operations in three forms plus the delegate
    // forms of unPublish and unSubscribe.
    ASSERT_EQ(std::size(cases), 38u);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.signature);
        const Failure failure = k.fail();
        // For container getAcl() with id 42 the report part reads Failed to get ACL for container
        // 'Trips(42)', followed by the signature as fnName. The signature has to match to the
        // letter, including namespaces and the return type.
        EXPECT_EQ(failure.context, "{report='" + k.sentence + "', fnName=" + k.signature + "}");
        EXPECT_EQ(failure.everything.find(kSecret), std::string::npos);
    }
}

// The service's list reaches the caller converted entry by entry, and the item keeps it.
TEST_F(ItemSharingTest, AReadListArrivesEntryByEntryAndTheItemKeepsIt) {
    // One user entry and one group entry with different flags, so that mixing up the scopes or the
    // order of the flags shows in the converted map.
    const vt::testing::ShareEndpoints::AccessList list{
        "t1", {Entry{true, 7, "1", "1", "0", "0"}, Entry{false, 8, "1", "0", "0", "1"}}};
    shares().setFolderAccessList(tripsId_, list);
    shares().setDocumentAccessList(notesId_, list);
    // The text flags become bits of one number. User 7 has the first and second set, 1 + 2 = 3,
    // and group 8 the first and fourth, 1 + 8 = 9.
    const vtr::AclMap expected{
        {7, {static_cast<vtr::Permissions>(3), vtr::AclScope::User}},
        {8, {static_cast<vtr::Permissions>(9), vtr::AclScope::Group}},
    };

    vtr::Container trips = container(tripsId_);
    vtr::Container::GetAclError error;
    const auto ofTrips = trips.getAcl(error);
    ASSERT_TRUE(ofTrips) << error;
    EXPECT_EQ(ofTrips.value(), expected);
    // Read from the handle with no further getAcl call, which shows that the answer was stored on
    // the item as well as returned.
    EXPECT_EQ(trips.aclMap(), expected);
    EXPECT_EQ(trips.aclTag(), "t1");

    vtr::Object notes = object(notesId_);
    auto recorder = std::make_shared<RecordingAcl>();
    // The object goes through the delegate form where the container used the returning one, so
    // both ways of delivering a list are covered.
    notes.getAcl(recorder);
    ASSERT_TRUE(recorder->reported.wait());
    EXPECT_EQ(recorder->value(), expected);
    EXPECT_EQ(notes.aclMap(), expected);
}

// The share manager's two checks answer on the calling thread before the call returns, and
// nothing goes out: a permission above 15 (read as unsigned, so a negative one too), and an
// item the session no longer holds.
TEST_F(ItemSharingTest, RefusalsArriveBeforeTheCallReturnsAndSendNothing) {
    vtr::Object notes = object(notesId_);
    vtr::Container trips = container(tripsId_);
    // Casts a raw number into the permission type, since the values under test lie outside the
    // accepted range. Read as unsigned, -1 becomes 4294967295 and so falls above the limit of 15
    // just as 16 does.
    const auto tooMuch = [](std::int32_t value) {
        return vtr::AclMap{{7, {static_cast<vtr::Permissions>(value), vtr::AclScope::User}}};
    };
    // Each row holds the same call in its three forms. The rows that clear the cache come last:
    // the handles are not fetched again, so the permission rows must run while the session still
    // holds both items.
    const struct Case {
        const char* name;
        bool clearCacheFirst;
        std::function<void(std::shared_ptr<RecordingAcl>)> async;
        std::function<vtr::util::Optional<vtr::AclMap>(vtr::delegate::AclDelegate::ErrorInfo&)>
            returning;
        std::function<void()> throwing;
        const char* message;
    } cases[] = {
        {"permission 16", false, [&](auto d) { notes.setAcl(tooMuch(16), d); },
         [&](auto& e) { return notes.setAcl(tooMuch(16), e); }, [&] { notes.setAcl(tooMuch(16)); },
         VTN::ShareManagerInternal::kPermissionRefused},
        {"permission -1", false, [&](auto d) { notes.setAcl(tooMuch(-1), d); },
         [&](auto& e) { return notes.setAcl(tooMuch(-1), e); }, [&] { notes.setAcl(tooMuch(-1)); },
         VTN::ShareManagerInternal::kPermissionRefused},
        {"object getAcl after clearCache", true, [&](auto d) { notes.getAcl(d); },
         [&](auto& e) { return notes.getAcl(e); }, [&] { notes.getAcl(); },
         VTN::ShareManagerInternal::kNotCached},
        {"container getAcl after clearCache", true, [&](auto d) { trips.getAcl(d); },
         [&](auto& e) { return trips.getAcl(e); }, [&] { trips.getAcl(); },
         VTN::ShareManagerInternal::kNotCached},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.clearCacheFirst) {
            // The clearing has to succeed before the call is made. If the items were still held,
            // getAcl would go out to the service and not be refused.
            ASSERT_TRUE(vtr::Vantrel(session()).clearCache());
        }
        auto recorder = std::make_shared<RecordingAcl>();
        c.async(recorder);
        // There is no wait before this check on purpose: a report that came later from another
        // thread would not be counted yet. It is fatal because the reads below need a report to
        // exist.
        ASSERT_EQ(recorder->reports(), 1);
        EXPECT_EQ(recorder->firstReportThread(), std::this_thread::get_id());
        const vtr::delegate::Error error = recorder->error();
        // The code looks like an HTTP status, but the refusal is made on the client. The request
        // counts at the end of the loop show that no reply was involved.
        EXPECT_EQ(error.errorCode, 400u);
        EXPECT_EQ(error.reason, "Client Error");
        EXPECT_EQ(error.message, c.message);

        vtr::delegate::AclDelegate::ErrorInfo info;
        EXPECT_FALSE(c.returning(info));
        EXPECT_EQ(info.error.message, c.message);
        EXPECT_THROW(c.throwing(), vtr::delegate::AclDelegate::Exception);
        // The session's own background requests (its listings, push listening) may come and
        // go meanwhile; none of these may.
        settle();
        for (const char* action :
             {"getFolderACL", "getDocumentACL", "setFolderACL", "setDocumentACL"}) {
            // The counts are not reset between rows, so zero here covers the three forms of this
            // row and of the rows before it.
            EXPECT_EQ(sent(action), 0u) << action;
        }
    }
}

// An empty list is sent without entries, and the list in force is then empty.
TEST_F(ItemSharingTest, AnEmptyListGivesAnEmptyMap) {
    vtr::Object notes = object(notesId_);
    // The throwing form returns the list in force, so this compares the returned map, and the next
    // line the one kept on the item.
    EXPECT_EQ(notes.setAcl(vtr::AclMap{}), vtr::AclMap{});
    EXPECT_TRUE(notes.aclMap().empty());
    // A new container with nothing in it, so the walk has just this one list to write.
    vtr::Container folder = container(model().addContainer(homeId(), "Bare"));
    EXPECT_EQ(folder.setAcl(vtr::AclMap{}), vtr::AclMap{});
    // The service holds no entry beyond the owner's own.
    for (const auto& written :
         {shares().documentAccessList(notesId_), shares().folderAccessList(folder.id())}) {
        // Fatal because the loop below dereferences the list. It also tells a list that was
        // written without further entries from one that does not exist.
        ASSERT_TRUE(written);
        for (const Entry& entry : written->entries) EXPECT_EQ(entry.id, userId());
    }
}

// A container's list goes to every container and object below it, two levels down, and the
// caller hears once, at the end.
TEST_F(ItemSharingTest, AContainersListReachesTheWholeTreeAndReportsOnce) {
    // The tree is Root with top.txt and Sub, and Sub with inner.txt. The object inside Sub can be
    // reached only by going down a second level.
    const std::uint64_t root = model().addContainer(homeId(), "Root");
    const std::uint64_t top = model().addDocument(root, {"top.txt"});
    const std::uint64_t sub = model().addContainer(root, "Sub");
    const std::uint64_t inner = model().addDocument(sub, {"inner.txt"});
    vtr::Container handle = container(root);

    auto recorder = std::make_shared<RecordingAcl>();
    handle.setAcl(kBobReads, recorder);
    ASSERT_TRUE(recorder->reported.wait());
    // Lets any remaining traffic finish before the reports are counted. Right after the first
    // report, a second one still on its way would be missed.
    settle();
    EXPECT_EQ(recorder->reports(), 1);
    EXPECT_EQ(recorder->value(), kBobReads);
    EXPECT_TRUE(holdsBob(shares().folderAccessList(root)));
    EXPECT_TRUE(holdsBob(shares().folderAccessList(sub)));
    EXPECT_TRUE(holdsBob(shares().documentAccessList(top)));
    EXPECT_TRUE(holdsBob(shares().documentAccessList(inner)));
    // Two folders and two documents make four writes. A higher total would mean that an item was
    // written twice, a lower one that an item was left out.
    EXPECT_EQ(sent("setFolderACL") + sent("setDocumentACL"), 4u);
    EXPECT_EQ(handle.aclMap(), kBobReads);
}

// A walk that meets a refusal still writes the rest and then fails once: the first failure's
// code and reason, and how many items failed. Before, the refused item counted as written
// and the caller heard of success.
TEST_F(ItemSharingTest, AWalkWithARefusedItemEndsInOneError) {
    const std::uint64_t root = model().addContainer(homeId(), "Guarded");
    const std::uint64_t kept = model().addDocument(root, {"kept.txt"});
    const std::uint64_t refused = model().addDocument(root, {"refused.txt"});
    // Matches on the action and on a piece of the body, so the write to the other document goes
    // through. The closing quote belongs to the match: without it, id 3 would also match a
    // document with id 31.
    service().failWith(RequestMatch::soap("setDocumentACL", "<document id='" + id(refused) + "'"),
                       {403, vt::testing::soapFault(403, "Client", "Denied", "no write")});

    vtr::Container handle = container(root);
    auto recorder = std::make_shared<RecordingAcl>();
    handle.setAcl(kBobReads, recorder);
    ASSERT_TRUE(recorder->reported.wait());
    settle();
    EXPECT_EQ(recorder->reports(), 1);
    // Together with the single report above, this shows that no success was reported next to the
    // error.
    EXPECT_EQ(recorder->errors.load(), 1);
    const vtr::delegate::Error error = recorder->error();
    EXPECT_EQ(error.errorCode, 403u);
    EXPECT_EQ(error.reason, "Denied");
    // The three items are the container itself and its two documents. The count is followed by the
    // text of the first failure, here the fault's own detail.
    EXPECT_EQ(error.message, "1 of 3 items failed; first: no write");
    // The sibling was written although another item was refused, so the walk goes on past a
    // failure and does not undo what it has written.
    EXPECT_TRUE(holdsBob(shares().documentAccessList(kept)));
    EXPECT_FALSE(holdsBob(shares().documentAccessList(refused)));

    // The throwing form fails the same way.
    EXPECT_THROW(handle.setAcl(kBobReads), vtr::delegate::AclDelegate::Exception);
}

// An object's own list, set while a container's walk is under way, answers its own caller;
// the walk still reports once, at its end. Before, such an answer reached nobody.
TEST_F(ItemSharingTest, AnObjectsOwnListDuringAWalkAnswersItsOwnCaller) {
    const std::uint64_t root = model().addContainer(homeId(), "Busy");
    model().addDocument(root, {"inside.txt"});
    // Set before the walk starts, so that its first folder write is caught and the walk stays open
    // for as long as the test needs.
    auto held = service().hold(RequestMatch::soap("setFolderACL"));
    auto walk = std::make_shared<RecordingAcl>();
    // The handle is a temporary and is gone after this statement. The walk and its report do not
    // depend on the caller keeping it.
    container(root).setAcl(kBobReads, walk);
    // Without this wait the object's call could run before the walk had sent anything, and the
    // test would not show the two overlapping.
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));

    const vtr::AclMap teamWrites{{8, {vtr::Permissions::Write, vtr::AclScope::Group}}};
    vtr::Object notes = object(notesId_);
    vtr::Object::SetAclError error;
    // This form blocks until the answer is in. It can finish because the hold matches
    // setFolderACL, while an object's list goes out as setDocumentACL.
    const auto own = notes.setAcl(teamWrites, error);
    ASSERT_TRUE(own) << error;
    EXPECT_EQ(own.value(), teamWrites);
    // Read while the folder write is still held, so a report here could only be the object's
    // answer delivered to the wrong caller.
    EXPECT_EQ(walk->reports(), 0);

    held->release();
    ASSERT_TRUE(walk->reported.wait());
    settle();
    EXPECT_EQ(walk->reports(), 1);
    // The walk reports its own list for user 7 and not the group's list that was set on the object
    // in between.
    EXPECT_EQ(walk->value(), kBobReads);
}

// A share reports the service's new id, which the item then lists for the user; removing it
// reports the service's answer and the item forgets it. A refusal carries the service's code
// and texts as they are.
TEST_F(ItemSharingTest, SharesReportTheServicesIdAndAnswer) {
    const std::uint64_t bob = bobId_;
    // The closures make a new handle for each call, while the checks read from the one kept in the
    // row. They agree only if handles of the same item see the same shares. The two rows also use
    // different forms of unShare, so more than one form is covered.
    const struct Case {
        const char* name;
        vtr::Item item;
        std::function<vtr::delegate::ShareSuccess()> share;
        std::function<vtr::delegate::UnShareSuccess(vtr::ShareId)> unShare;
        std::function<vtr::delegate::Error(vtr::ShareId)> failUnShare;
    } cases[] = {
        {"container", container(tripsId_),
         [&] { return container(tripsId_).share(bob, "team"); },
         [&](vtr::ShareId s) { return container(tripsId_).unShare(s); },
         [&](vtr::ShareId s) {
             vtr::Container::UnShareError error;
             EXPECT_FALSE(container(tripsId_).unShare(s, error));
             return error.error;
         }},
        {"object", object(notesId_), [&] { return object(notesId_).share(bob, "team"); },
         [&](vtr::ShareId s) {
             auto recorder = std::make_shared<RecordingUnShare>();
             object(notesId_).unShare(s, recorder);
             EXPECT_TRUE(recorder->reported.wait());
             return recorder->value();
         },
         [&](vtr::ShareId s) {
             try {
                 object(notesId_).unShare(s);
             } catch (const vtr::delegate::UnShareDelegate::Exception& e) {
                 return e.errorInfo.error;
             }
             ADD_FAILURE() << "nothing thrown";
             // Needed so that every path returns a value. The default error then also fails the
             // comparisons of code and reason in the loop.
             return vtr::delegate::Error();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vtr::delegate::ShareSuccess shared = c.share();
        EXPECT_TRUE(shared);
        // Fatal because back() on an empty list is undefined behaviour.
        ASSERT_FALSE(shares().shares().empty());
        EXPECT_EQ(shared.shareId, shares().shares().back().id);
        EXPECT_EQ(c.item.getShareFromUserId(bob), shared.shareId);

        const vtr::delegate::UnShareSuccess removed = c.unShare(shared.shareId);
        EXPECT_TRUE(removed);
        // The reader keeps the first word of the service's "Share deleted".
        EXPECT_EQ(removed.text, "Share");
        // A result of 0 means that the item lists no share for that user.
        EXPECT_EQ(c.item.getShareFromUserId(bob), 0u);

        // The service's refusal of a share the item carries reaches every form as it is.
        const vtr::delegate::ShareSuccess again = c.share();
        ASSERT_TRUE(again);
        // The rule is limited to one request. It serves the refusal below and is used up before
        // the last unShare of the round.
        service().failWith(RequestMatch::soap("deleteShare"),
                           {404, vt::testing::soapFault(404, "Client", "Share not found",
                                                        "No share " + id(again.shareId))},
                           1);
        const vtr::delegate::Error refused = c.failUnShare(again.shareId);
        EXPECT_EQ(refused.errorCode, 404u);
        EXPECT_EQ(refused.reason, "Share not found");
        EXPECT_EQ(refused.message, "No share " + id(again.shareId));
        // This can succeed only if the item kept the share after the service's refusal. It also
        // leaves the row without a share of its own.
        ASSERT_TRUE(c.unShare(again.shareId));
    }
}

// The service removes a share by its id alone: an item refuses a share id it does not carry
// (another item's share, one removed already), before the call returns and with nothing sent,
// so that no item goes on listing a share the service dropped.
TEST_F(ItemSharingTest, AShareTheItemDoesNotCarryIsRefusedAndTheCarrierKeepsIt) {
    vtr::Container trips = container(tripsId_);
    vtr::Object notes = object(notesId_);
    // Carried by the container and left in place, so its id is valid on the service while being
    // foreign to the object.
    const vtr::ShareId tripsShare = trips.share(bobId_, "team").shareId;
    const vtr::ShareId removed = notes.share(bobId_, "gone").shareId;
    ASSERT_TRUE(notes.unShare(removed));
    const struct Case {
        const char* name;
        vtr::ShareId shareId;
    } cases[] = {
        {"another item's share", tripsShare},
        {"a share removed already", removed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each row, because removing the share during setup has already sent one
        // deleteShare. The check compares with this number and not with zero.
        const std::size_t before = sent("deleteShare");
        auto recorder = std::make_shared<RecordingUnShare>();
        notes.unShare(c.shareId, recorder);
        // Read without waiting, since the refusal is expected on return from the call. A wait here
        // would hide a report that came late.
        EXPECT_EQ(recorder->reports(), 1) << "refused before the call returns";
        EXPECT_EQ(recorder->error().errorCode, vtr::errorCodes::kShareNotCarried);
        EXPECT_EQ(recorder->error().reason, "Client Error");
        EXPECT_EQ(recorder->error().message, "The item carries no share of that id");
        EXPECT_EQ(sent("deleteShare"), before);
    }
    EXPECT_EQ(trips.getShareFromUserId(bobId_), tripsShare);
    // The container's share is the one left on the service: the object's share was removed in
    // setup, and neither refused call took anything away.
    ASSERT_EQ(shares().shares().size(), 1u);
    EXPECT_EQ(shares().shares()[0].id, tripsShare);
}

// A report may wait for a walk asked for inside it, also while another walk is queued: the
// queued walk starts before the report runs, and the new one follows it.
TEST_F(ItemSharingTest, AWalksReportMayWaitForAnotherWalkWhileOneIsQueued) {
    const std::uint64_t first = model().addContainer(homeId(), "First");
    model().addDocument(first, {"a.txt"});
    const std::uint64_t second = model().addContainer(homeId(), "Second");
    vtr::Container firstHandle = container(first);
    vtr::Container secondHandle = container(second);

    // Held until both walks are asked for, so that the second is queued behind the first.
    auto held = service().hold(RequestMatch::soap("setFolderACL"));
    // A delegate that makes a blocking setAcl call from inside its own success report. If the walk
    // queued behind it could not start until this report returned, the inner call would wait for
    // that walk and neither would finish.
    struct WaitingInside : vtr::delegate::AclDelegate {
        // A placeholder handle at first. The test assigns the real container before it starts the
        // walk, so the report does not run with the placeholder.
        vtr::Container inner{vtr::DefaultCtor{}};
        // Counted down on both the success and the error path, so a failed outer walk ends the
        // test's wait at once and does not run it into the timeout.
        Latch returned;
        // Stays empty if the outer walk or the inner call fails, and the comparison with the
        // expected map then fails.
        std::optional<vtr::AclMap> innerValue;
        void onAclSuccess(vtr::AclMap&&) override {
            vtr::Container::SetAclError error;
            const auto value = inner.setAcl(kBobReads, error);
            if (value) innerValue = value.value();
            // Comes after the value is stored. The test thread reads innerValue once the latch
            // opens, so the other order would be a race.
            returned.countDown();
        }
        void onAclError(vtr::delegate::Error&&, vtr::util::Context&&) override {
            returned.countDown();
        }
    };
    auto outer = std::make_shared<WaitingInside>();
    outer->inner = secondHandle;
    firstHandle.setAcl(kBobReads, outer);
    // Makes sure the first walk is running and held before the second is asked for, so the second
    // has to queue behind it.
    ASSERT_TRUE(held->waitForHeld(1, Latch::kGenerousTimeout));
    auto queued = std::make_shared<RecordingAcl>();
    // This queued walk and the one asked for inside the report are for the same container, so
    // three walks run in all, the last two over the same item.
    secondHandle.setAcl(kBobReads, queued);
    held->release();

    ASSERT_TRUE(outer->returned.wait()) << "the waiting call inside the report never returned";
    EXPECT_EQ(outer->innerValue, kBobReads);
    ASSERT_TRUE(queued->reported.wait());
    settle();
    // Checks that the queued walk reported to its own recorder exactly once and was neither lost
    // nor answered again by the inner walk that followed it.
    EXPECT_EQ(queued->reports(), 1);
    EXPECT_EQ(queued->value(), kBobReads);
}

}  // namespace
