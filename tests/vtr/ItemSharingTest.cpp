#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "LocalService.h"
#include "support/PublicSharingFixture.h"
#include "support/RecordingSharingDelegates.h"
#include "vtr/Container.h"
#include "vtr/Object.h"

namespace {

using vt::testing::Reply;
using vt::testing::RequestMatch;
using vtr::PublishAccess;
using vtr::PublishVisibility;

constexpr const char* kSecret = "pw-4471";

template <typename T>
std::string printed(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// What each form of a failed call leaves to read: the rendered context, and every text the
// caller sees (to look for the password in).
struct Failure {
    std::string context;
    std::string everything;
};

template <typename Recorder, typename Call>
Failure failAsync(Call&& call) {
    auto recorder = std::make_shared<Recorder>();
    call(recorder);
    EXPECT_TRUE(recorder->reported.wait());
    EXPECT_EQ(recorder->successes.load(), 0);
    const std::string context = recorder->context();
    return {context, context + printed(recorder->error())};
}

template <typename Exception, typename Call>
Failure failThrowing(Call&& call) {
    try {
        call();
    } catch (const Exception& e) {
        return {e.errorInfo.context, e.what()};
    }
    ADD_FAILURE() << "nothing thrown";
    return {};
}

template <typename ErrorInfo, typename Call>
Failure failReturning(Call&& call) {
    ErrorInfo error;
    EXPECT_FALSE(call(error));
    return {error.context, printed(error)};
}

class ItemSharingTest : public PublicSharingTest {};

// Every overload of the two handles names itself, and the call's arguments, in its failure;
// the password of a publication never appears. The service fails every request.
TEST_F(ItemSharingTest, EveryOverloadNamesItselfAndItsArgumentsInItsFailure) {
    vtr::Container c = container(tripsId_);
    vtr::Object o = object(notesId_);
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
    const auto R = PublishAccess::Read;
    const auto P = PublishVisibility::Private;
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
    const std::string oSetAcl = "Failed to set ACL \"\"";
    const std::string oGetAcl = "Failed to get ACL\"\"";
    const std::string oShare = "Failed to share object to user group=\"12 with description= team\"";
    const std::string oUnShare = "Failed to Unshare object =\"\"";
    const std::string oPublish = "Failed to Publish object =" + notes;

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
    ASSERT_EQ(std::size(cases), 38u);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.signature);
        const Failure failure = k.fail();
        EXPECT_EQ(failure.context, "{report='" + k.sentence + "', fnName=" + k.signature + "}");
        EXPECT_EQ(failure.everything.find(kSecret), std::string::npos);
    }
}

}  // namespace
