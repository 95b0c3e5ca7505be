#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "LocalService.h"
#include "support/CountingPublicDelegate.h"
#include "support/PublicWorkloadFixture.h"
#include "vtr/Container.h"
#include "vtr/Group.h"
#include "vtr/Object.h"
#include "vtr/SubscribeManager.h"
#include "vtr/Vantrel.h"

// The families of public operations, one of each kind of request the public interface sends,
// with the request that carries each and its three call forms: the asynchronous form with a
// delegate, the throwing waiting form and the error-returning waiting form. Tests that hold
// every family to the same promise (a session that ends under a request, a service that fails
// it) run them from this one table.
//
// Each form works on the handles of a PublicOperationsTest and tells what came back as
// "success" or as the error line `error(code,"reason","message")`.

// "error(404,\"Not Found\",\"...\")" for an error of any delegate interface.
template <typename E>
std::string errorLine(const E& error) {
    std::ostringstream line;
    line << "error(" << error.errorCode << ",\"" << error.reason << "\",\"" << error.message
         << "\")";
    return line.str();
}

// What the operations work on, taken before any request of a test goes out. None of them
// keeps the session alive: the session's own handle (`session`, the fixture's) is the last.
//
// The targets come in sets told apart by a tag, so that a test can run the forms one after
// another, each on targets of its own: the tag "" names the fixture's "Trips" and "plan.txt",
// another tag "Trips<tag>" and "plan<tag>.txt" made for it, and every name an operation
// creates carries the tag.
struct OperationHandles {
    vtr::Vantrel* session = nullptr;  // replaced by the asynchronous log-in
    std::string tag;
    vtr::Container trips{vtr::DefaultCtor{}};
    vtr::Container orders{vtr::DefaultCtor{}};
    vtr::Container people{vtr::DefaultCtor{}};
    vtr::Object plan{vtr::DefaultCtor{}};
    vtr::Group walkers{vtr::DefaultCtor{}};
    vtr::SubscribeManager subscriptions{vtr::DefaultCtor{}};
    std::string downloadPath;
    std::string uploadPath;
    std::uint64_t homeId = 0;
    std::uint64_t bobId = 0;
    std::uint64_t annId = 0;
    std::uint64_t tripsShareId = 0;

    // `name` with the tag before its extension: "days" -> "days2", "up.txt" -> "up2.txt".
    std::string tagged(const std::string& name) const;
};

// What a test reads of an asynchronous form's delegate.
struct DelegateReports {
    std::function<bool()> waitForFirst;  // false when none came within the generous timeout
    std::function<int()> count;
    std::function<std::string()> last;  // "success" or the error line
    // Lets go of what the delegate keeps of its report: the log-in's session. Empty for the
    // families whose reports hand over nothing that keeps the session.
    std::function<void()> dropKept;
};

// What a test reads of a counting delegate.
template <typename D>
DelegateReports countedReports(const std::shared_ptr<CountingPublicDelegate<D>>& d) {
    return {[d] { return d->waitForReport(); }, [d] { return d->reports(); },
            [d] { return d->succeeded() ? std::string("success") : errorLine(d->error().error); },
            {}};
}

struct PublicOperationFamily {
    const char* name;
    // The request the family sends for its operation (for the join: its lookup in the second
    // container, after the listing of the first).
    std::function<vt::testing::RequestMatch(const OperationHandles&)> match;
    // Starts the asynchronous form; the log-in's replaces *session.
    std::function<DelegateReports(OperationHandles&)> delegate;
    // The waiting forms return once the operation has reported. The throwing form's error
    // line is that of the delegate's Exception it caught; other exceptions leave it.
    std::function<std::string(OperationHandles&)> throwing;
    std::function<std::string(OperationHandles&)> returning;
};

// LogIn, Query, Join, Create, Upload, UploadFromMemory, Download, KeyValues, Move, Rename,
// Remove, AccessList, Share, Publish, Subscribe, Group.
const std::vector<PublicOperationFamily>& publicOperationFamilies();

// The session of PublicWorkloadTest, with handles for the families' operations.
class PublicOperationsTest : public PublicWorkloadTest {
protected:
    // Besides the fixture's world: for the join, "orders<tag>" and "people<tag>" in ann's
    // home, whose documents pair up (orders by "owner", people by "id"); for a tag other than
    // "", "Trips<tag>" holding "plan<tag>.txt" with content and published as "Trips<tag>"
    // (password "pw"). Lists the containers it makes.
    OperationHandles handles(const std::string& tag = "");
};
