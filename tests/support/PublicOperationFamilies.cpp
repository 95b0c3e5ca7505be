/*
 * Holds the table of public operations and makes the handles they work on. A test takes handles
 * from PublicOperationsTest, asks a family for the request to match, then runs one of its three
 * forms on the same handles. The forms keep no state of their own between calls: ids, names and
 * paths come in through OperationHandles. Small helpers turn each form's outcome into the same
 * text, so that tests can compare forms and families directly.
 */
#include "support/PublicOperationFamilies.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "support/CountingPublicDelegate.h"
#include "support/InsideReport.h"
#include "support/RecordingItemDelegate.h"
#include "vtr/Filter.h"
#include "vtr/GroupManager.h"
#include "vtr/QueryChain.h"
#include "vtr/QueryChainSync.h"
#include "vtr/QueryResult.h"

namespace {

using vt::testing::RequestMatch;
using namespace vtr::delegate;

// Read by uploads on the transfer's thread: it outlives every test.
const std::string kUploadContent = "a line that never arrives";

// The delegate is shared because the operation and the reports read from it both hold it.
template <typename D>
std::shared_ptr<CountingPublicDelegate<D>> counting() {
    return std::make_shared<CountingPublicDelegate<D>>();
}

// Gives a RecordingItemDelegate the same face as countedReports gives a counting one, so transfers
// fit the table. The last member stays empty, as there is no kept session to drop.
DelegateReports recorded(const std::shared_ptr<RecordingItemDelegate>& d) {
    // The lambdas capture the pointer by value, which keeps the delegate alive for as long as the
    // test holds the reports. A last line that begins with "success" is cut down to that word;
    // another line is passed on whole.
    return {[d] { return d->waitFor(1); }, [d] { return static_cast<int>(d->count()); },
            [d] { return d->last().rfind("success", 0) == 0 ? "success" : d->last(); },
            {}};
}

// What an error-returning form returned: "success" or the error it filled in.
template <typename Result, typename ErrorInfo>
std::string returned(const Result& result, const ErrorInfo& error) {
    // The error is read only when the result is false.
    return result ? std::string("success") : errorLine(error.error);
}

// Runs a throwing form: "success" when it returns, the error line of the Exception of any of
// the delegate interfaces D when it throws one.
template <typename Call>
std::string caught(const Call& call) {
    // Ends the recursion of the overload below: with no delegate type left, the call itself runs,
    // outside any handler of this function.
    call();
    return "success";
}
// Peels off one delegate type per level and wraps the rest in its handler. For
// caught<JoinDelegate, QueryDelegate> the call runs innermost, the QueryDelegate handler is around
// it and the JoinDelegate handler around both.
template <typename D, typename... More, typename Call>
std::string caught(const Call& call) {
    try {
        // With More empty this is caught<>(call), which can only pick the overload above, since D
        // cannot be deduced from an argument.
        return caught<More...>(call);
    } catch (const typename D::Exception& e) {
        return errorLine(e.errorInfo.error);
    }
}

// For id 12 this gives "/v1/folders/12/"; the closing slash is part of the path to match.
std::string folderPath(std::uint64_t id) { return "/v1/folders/" + std::to_string(id) + "/"; }

// Shared by both upload families. The id in the path is that of the receiving folder, not of a
// document: for folder 12 it is "/v1/documents/12/".
RequestMatch uploads(const OperationHandles& h) {
    return RequestMatch::rest("POST", "/v1/documents/" + std::to_string(h.trips.id()) + "/");
}

// Making the handles has already listed "Trips", so a query that accepted the cache might send no
// request for a test to match.
vtr::Filter fresh() {
    vtr::Filter filter;
    filter.setByPassCache(true);
    return filter;
}

// A list with a single entry, keyed by the user's id.
vtr::AclMap readForBob(const OperationHandles& h) {
    return {{h.bobId, {vtr::Permissions::Read, vtr::AclScope::User}}};
}

// These have to agree with the fixture's own user: kAnn is also passed as the owner's name when
// subscribing, next to the id of that user.
constexpr const char* kAnn = "ann";
constexpr const char* kAnnPassword = "secret";
constexpr const char* kTenant = "acme";

// Each entry is filled by position: name, match, delegate, throwing, returning. The two waiting
// forms have the same type, so swapping them would compile and go unnoticed here.
std::vector<PublicOperationFamily> makeFamilies() {
    return {
        {"LogIn", [](const OperationHandles&) { return RequestMatch::soap("login"); },
         [](OperationHandles& h) {
             auto d = counting<LogInDelegate>();
             *h.session = vtr::Vantrel::logIn(kAnn, kAnnPassword, kTenant, d);
             // The reports share the delegate, which can hold the new session. A test that wants
             // the session to end has to call dropKept as well as let go of *h.session.
             DelegateReports reports = countedReports(d);
             reports.dropKept = [d] { d->dropSuccess(); };
             return reports;
         },
         [](OperationHandles&) {
             // The waiting forms keep their session in a local, so it goes when the call is over
             // and the fixture's handle is left alone.
             return caught<LogInDelegate>(
                 [] { const vtr::Vantrel s = vtr::Vantrel::logIn(kAnn, kAnnPassword, kTenant); });
         },
         [](OperationHandles&) {
             vtr::Vantrel::LogInError error;
             const vtr::Vantrel s = vtr::Vantrel::logIn(kAnn, kAnnPassword, kTenant, error);
             return returned(s, error);
         }},
        {"Query",
         [](const OperationHandles& h) {
             return RequestMatch::rest("GET", folderPath(h.trips.id()));
         },
         [](OperationHandles& h) {
             auto d = counting<QueryDelegate>();
             h.trips.query(fresh(), d);
             return countedReports(d);
         },
         [](OperationHandles& h) {
             return caught<QueryDelegate>([&h] { h.trips.query(fresh()).getQueryResult(); });
         },
         [](OperationHandles& h) {
             // The error decides the outcome here instead of the result, and it is read only after
             // getQueryResult has returned.
             vtr::Container::QueryJoinError error;
             const vtr::QueryResult result = h.trips.query(fresh(), error).getQueryResult();
             return error ? errorLine(error.error) : std::string("success");
         }},
        // The join's own lookup in people, after the listing of orders.
        {"Join",
         [](const OperationHandles& h) {
             // The quote after the id belongs to the text: for id 12 it reads <folder id='12',
             // which a folder 123 does not contain.
             return RequestMatch::soap("queryFolder",
                                       "<folder id='" + std::to_string(h.people.id()) + "'");
         },
         [](OperationHandles& h) {
             // The listing of orders gets a delegate of its own, so that its report is not counted
             // as one of the join's.
             auto listed = counting<QueryDelegate>();
             // Optional because the chain is made inside the inner scope but must outlive it for
             // the join.
             std::optional<vtr::QueryChain> chain;
             {
                 const InsideReport::Kept forTheJoin;
                 chain.emplace(h.orders.query(listed));
                 // Waits until the first listing is over, so that the join starts from a reported
                 // query. EXPECT is used because ASSERT cannot stand in a function that returns a
                 // value.
                 EXPECT_TRUE(listed->waitForReport());
             }
             auto d = counting<JoinDelegate>();
             chain->join(h.people, "owner", "id", d);
             return countedReports(d);
         },
         [](OperationHandles& h) {
             // Either step of the chain can fail, and each throws the Exception of its own
             // delegate, so both types are named.
             return caught<JoinDelegate, QueryDelegate>(
                 [&h] { h.orders.query().join(h.people, "owner", "id").getQueryResult(); });
         },
         [](OperationHandles& h) {
             vtr::Container::QueryJoinError error;
             // Only query is given the error object and join takes none, so the check below reads
             // this one for the whole chain.
             const vtr::QueryResult joined =
                 h.orders.query(error).join(h.people, "owner", "id").getQueryResult();
             return error ? errorLine(error.error) : std::string("success");
         }},
        {"Create", [](const OperationHandles&) { return RequestMatch::soap("newFolder"); },
         [](OperationHandles& h) {
             auto d = counting<CreateContainerDelegate>();
             h.trips.createContainer(h.tagged("days"), d);
             return countedReports(d);
         },
         [](OperationHandles& h) {
             return caught<CreateContainerDelegate>(
                 [&h] { h.trips.createContainer(h.tagged("days")); });
         },
         [](OperationHandles& h) {
             vtr::Container::CreateContainerError error;
             return returned(h.trips.createContainer(h.tagged("days"), error), error);
         }},
        {"Upload", uploads,
         [](OperationHandles& h) {
             auto d = std::make_shared<RecordingItemDelegate>();
             h.trips.upload(h.uploadPath, d);
             return recorded(d);
         },
         [](OperationHandles& h) {
             return caught<UploadDelegate>([&h] { h.trips.upload(h.uploadPath); });
         },
         [](OperationHandles& h) {
             vtr::Container::UploadError error;
             return returned(h.trips.upload(h.uploadPath, error), error);
         }},
        {"UploadFromMemory", uploads,
         [](OperationHandles& h) {
             auto d = std::make_shared<RecordingItemDelegate>();
             // Length and pointer are passed separately, and the length leaves out the terminating
             // null: 25 bytes for this text.
             h.trips.upload(h.tagged("up.txt"), kUploadContent.size(), kUploadContent.data(), d);
             return recorded(d);
         },
         [](OperationHandles& h) {
             return caught<UploadDelegate>([&h] {
                 h.trips.upload(h.tagged("up.txt"), kUploadContent.size(), kUploadContent.data());
             });
         },
         [](OperationHandles& h) {
             vtr::Container::UploadError error;
             return returned(h.trips.upload(h.tagged("up.txt"), kUploadContent.size(),
                                            kUploadContent.data(), error),
                             error);
         }},
        {"Download",
         [](const OperationHandles&) {
             // The path stops before any id and matches as a prefix, so a GET for another document
             // would match too, not just one for the plan.
             RequestMatch content = RequestMatch::rest("GET", "/v1/documents/");
             content.pathIsPrefix = true;
             return content;
         },
         [](OperationHandles& h) {
             auto d = std::make_shared<RecordingItemDelegate>();
             h.plan.download(h.downloadPath, d);
             return recorded(d);
         },
         [](OperationHandles& h) {
             return caught<DownloadDelegate>([&h] { h.plan.download(h.downloadPath); });
         },
         [](OperationHandles& h) {
             vtr::Object::DownloadError error;
             return returned(h.plan.download(h.downloadPath, error), error);
         }},
        {"KeyValues", [](const OperationHandles&) { return RequestMatch::soap("saveMetadata"); },
         [](OperationHandles& h) {
             auto d = counting<UpdateKeyValuesDelegate>();
             h.plan.updateKeyValues({{"mood", {"sunny", false}}}, d);
             return countedReports(d);
         },
         [](OperationHandles& h) {
             return caught<UpdateKeyValuesDelegate>(
                 [&h] { h.plan.updateKeyValues({{"mood", {"sunny", false}}}); });
         },
         [](OperationHandles& h) {
             vtr::Object::UpdateKeyValuesError error;
             return returned(h.plan.updateKeyValues({{"mood", {"sunny", false}}}, error), error);
         }},
        {"Move", [](const OperationHandles&) { return RequestMatch::soap("moveDocument"); },
         [](OperationHandles& h) {
             auto d = counting<object::MoveDelegate>();
             // The plan lies in "Trips", so home is a real change of place. After a success it is
             // no longer there, and a further form needs handles with another tag.
             h.plan.move(h.homeId, d);
             return countedReports(d);
         },
         [](OperationHandles& h) {
             return caught<object::MoveDelegate>([&h] { h.plan.move(h.homeId); });
         },
         [](OperationHandles& h) {
             vtr::Object::MoveError error;
             return returned(h.plan.move(h.homeId, error), error);
         }},
        {"Rename", [](const OperationHandles&) { return RequestMatch::soap("renameDocument"); },
         [](OperationHandles& h) {
             auto d = counting<object::RenameDelegate>();
             h.plan.rename(h.tagged("route.txt"), d);
             return countedReports(d);
         },
         [](OperationHandles& h) {
             return caught<object::RenameDelegate>([&h] { h.plan.rename(h.tagged("route.txt")); });
         },
         [](OperationHandles& h) {
             vtr::Object::RenameError error;
             return returned(h.plan.rename(h.tagged("route.txt"), error), error);
         }},
        {"Remove", [](const OperationHandles&) { return RequestMatch::soap("deleteDocument"); },
         [](OperationHandles& h) {
             auto d = counting<object::RemoveDelegate>();
             // A success uses up the plan, so these handles cannot serve another operation on it.
             h.plan.remove(d);
             return countedReports(d);
         },
         [](OperationHandles& h) {
             return caught<object::RemoveDelegate>([&h] { h.plan.remove(); });
         },
         [](OperationHandles& h) {
             vtr::Object::RemoveError error;
             return returned(h.plan.remove(error), error);
         }},
        {"AccessList", [](const OperationHandles&) { return RequestMatch::soap("setDocumentACL"); },
         [](OperationHandles& h) {
             auto d = counting<AclDelegate>();
             h.plan.setAcl(readForBob(h), d);
             return countedReports(d);
         },
         [](OperationHandles& h) {
             return caught<AclDelegate>([&h] { h.plan.setAcl(readForBob(h)); });
         },
         [](OperationHandles& h) {
             vtr::Object::SetAclError error;
             return returned(h.plan.setAcl(readForBob(h), error), error);
         }},
        {"Share", [](const OperationHandles&) { return RequestMatch::soap("createShare"); },
         [](OperationHandles& h) {
             auto d = counting<ShareDelegate>();
             h.trips.share(h.bobId, "for bob", d);
             return countedReports(d);
         },
         [](OperationHandles& h) {
             return caught<ShareDelegate>([&h] { h.trips.share(h.bobId, "for bob"); });
         },
         [](OperationHandles& h) {
             vtr::Container::ShareError error;
             return returned(h.trips.share(h.bobId, "for bob", error), error);
         }},
        {"Publish",
         [](const OperationHandles& h) {
             return RequestMatch::rest("POST",
                                       "/v1/users/" + std::to_string(h.annId) + "/webshares");
         },
         [](OperationHandles& h) {
             auto d = counting<PublishDelegate>();
             h.plan.publish(vtr::PublishAccess::Read, vtr::PublishVisibility::Public, "the plan",
                            "pw", d);
             return countedReports(d);
         },
         [](OperationHandles& h) {
             return caught<PublishDelegate>([&h] {
                 h.plan.publish(vtr::PublishAccess::Read, vtr::PublishVisibility::Public,
                                "the plan", "pw");
             });
         },
         [](OperationHandles& h) {
             vtr::Object::PublishError error;
             return returned(h.plan.publish(vtr::PublishAccess::Read,
                                            vtr::PublishVisibility::Public, "the plan", "pw",
                                            error),
                             error);
         }},
        {"Subscribe",
         [](const OperationHandles& h) {
             return RequestMatch::rest("POST",
                                       "/v1/users/" + std::to_string(h.annId) + "/favorites");
         },
         [](OperationHandles& h) {
             auto d = counting<SubscribeDelegate>();
             // The share's id, name and password must agree with what handles() published: for the
             // tag "2" that is "Trips2" with "pw".
             h.subscriptions.subscribe(h.annId, kAnn, h.tripsShareId, h.tagged("Trips"), "pw",
                                       h.tagged("mine"), d);
             return countedReports(d);
         },
         [](OperationHandles& h) {
             return caught<SubscribeDelegate>([&h] {
                 h.subscriptions.subscribe(h.annId, kAnn, h.tripsShareId, h.tagged("Trips"), "pw",
                                           h.tagged("mine"));
             });
         },
         [](OperationHandles& h) {
             vtr::SubscribeManager::SubscribeError error;
             return returned(h.subscriptions.subscribe(h.annId, kAnn, h.tripsShareId,
                                                       h.tagged("Trips"), "pw", h.tagged("mine"),
                                                       error),
                             error);
         }},
        {"Group", [](const OperationHandles&) { return RequestMatch::soap("createGroup"); },
         [](OperationHandles& h) {
             auto d = counting<CreateGroupDelegate>();
             // Needs the "Walkers" handle, which handles() leaves empty when the session does not
             // list that group.
             h.walkers.createGroup(h.tagged("Runners"), kAnn, vtr::Visibility::Public, d);
             return countedReports(d);
         },
         [](OperationHandles& h) {
             return caught<CreateGroupDelegate>([&h] {
                 h.walkers.createGroup(h.tagged("Runners"), kAnn, vtr::Visibility::Public);
             });
         },
         [](OperationHandles& h) {
             vtr::Group::CreateGroupError error;
             return returned(
                 h.walkers.createGroup(h.tagged("Runners"), kAnn, vtr::Visibility::Public, error),
                 error);
         }},
    };
}

}  // namespace

// Splits at the last dot only, so with the tag "2" the name "a.tar.gz" becomes "a.tar2.gz". An
// empty tag gives the name back unchanged on both paths.
std::string OperationHandles::tagged(const std::string& name) const {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return name + tag;
    return name.substr(0, dot) + tag + name.substr(dot);
}

const std::vector<PublicOperationFamily>& publicOperationFamilies() {
    // Built once, on the first call, and kept until the program ends, so references to its entries
    // stay valid across tests.
    static const std::vector<PublicOperationFamily> families = makeFamilies();
    return families;
}

// Works in two stages: it first adds folders, documents and the web share on the service's side,
// then looks them up through the session. A lookup made earlier would not find what is added here.
OperationHandles PublicOperationsTest::handles(const std::string& tag) {
    OperationHandles h;
    // Points at the fixture's own handle, so an asynchronous log-in that assigns through it
    // replaces the session the fixture holds.
    h.session = &session();
    // Must be set before the first call of tagged(), which reads it.
    h.tag = tag;
    const auto orders = model().addContainer(homeId(), h.tagged("orders"));
    // The "owner" value "7" equals the "id" value "7" of the document added to people below, so
    // the join yields one pair.
    model().addDocument(orders, {"o7.txt", "text/plain", 0, {{"owner", {"7", false}}}});
    const auto people = model().addContainer(homeId(), h.tagged("people"));
    model().addDocument(people, {"p7.txt", "text/plain", 0, {{"id", {"7", false}}}});
    h.tripsShareId = tripsShareId();
    // With the empty tag the folder, the plan and the web share of the fixture are used as they
    // are; making them again would double their names.
    if (!tag.empty()) {
        const auto trips = model().addContainer(homeId(), h.tagged("Trips"));
        // Goes through the store and not the model alone, so that the download has content to
        // fetch.
        store().put(trips, h.tagged("plan.txt"), kPlanContent);
        vt::testing::WebShareEndpoints::WebShare share;
        share.ownerId = userId();
        share.ownerName = kUser;
        share.name = h.tagged("Trips");
        share.password = kSharePassword;
        share.itemId = trips;
        // Replaces the fixture's share id taken above, so that a subscription goes to this tag's
        // own share.
        h.tripsShareId = webShares().addWebShare(share);
    }
    h.trips = containerIn(home(), h.tagged("Trips"));
    h.orders = containerIn(home(), h.tagged("orders"));
    h.people = containerIn(home(), h.tagged("people"));
    // Looks inside h.trips, so that handle has to be filled first.
    h.plan = objectIn(h.trips, h.tagged("plan.txt"));
    // False handles are skipped before their name is read. Without a match h.walkers stays empty
    // and no failure is reported here.
    for (const vtr::Group& group : session().groupManager().listGroups()) {
        if (group && group.name() == "Walkers") h.walkers = group;
    }
    h.subscriptions = session().subscribeManager();
    h.downloadPath = localFile(h.tagged("plan.txt"));
    h.uploadPath = localFile(h.tagged("up.txt"));
    // The file must exist before an upload starts. The download goes to a different name,
    // "plan<tag>.txt", so it cannot overwrite this source.
    writeFile(h.uploadPath, kUploadContent);
    h.homeId = homeId();
    h.bobId = bobId();
    h.annId = userId();
    return h;
}
