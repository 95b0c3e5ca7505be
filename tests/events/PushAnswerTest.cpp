#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "events/PushAnswer.h"
#include "events/RemoteEventManager.h"
#include "push/PushMessages.h"
#include "support/RecordingRemoteEvents.h"

namespace {

using NIMB::PushAnswer;
using vt::testing::PushMessages;

const std::string kSeparator = PushMessages::kSeparator;

std::string framed(const std::string& inside) {
    return PushMessages::kOpening + inside + PushMessages::kClosing;
}

// The local service frames answers exactly as the listener expects them.
TEST(PushAnswer, ServiceFramingHasTheListenersLengths) {
    EXPECT_EQ(std::string(PushMessages::kOpening).size(), PushAnswer::kOpeningLength);
    EXPECT_EQ(std::string(PushMessages::kClosing).size(), PushAnswer::kClosingLength);
    EXPECT_EQ(kSeparator, PushAnswer::kSeparator);
    EXPECT_EQ(kSeparator.size(), 73u);
}

struct UnwrapCase {
    const char* name;
    std::string body;
    std::string text;
};

TEST(PushAnswer, Unwraps) {
    const UnwrapCase cases[] = {
        {"OpeningAndClosingOnly", framed(""), "<response></response>"},
        {"TwoMessagesAdjacent", PushMessages::frame({"<a/>", "<b x='1'/>"}), "<response><a/><b x='1'/></response>"},
        {"EscapedApostrophe", framed(R"(<a t="it\'s"/>)"), R"(<response><a t="it's"/></response>)"},
        {"LineBreakPairsGoEntirely", framed(R"(<a>\n<b/>\n</a>)"), "<response><a><b/></a></response>"},
        {"StrayBackslashGoes", framed(R"(<a>x\y</a>)"), "<response><a>xy</a></response>"},
        // A removal that joins the two halves of a further pair takes that one out too.
        {"PairJoinedByARemoval", framed(R"(<a>\\nn</a>)"), "<response><a></a></response>"},
        {"SeparatorJoinedByARemoval",
         framed("<a/>" + kSeparator.substr(0, 20) + kSeparator + kSeparator.substr(20) + "<b/>"),
         "<response><a/><b/></response>"},
        {"ServiceFramingOfALineBreak", PushMessages::frame({"<a>\n<b/></a>"}), "<response><a><b/></a></response>"},
    };
    for (const UnwrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PushAnswer::unwrap(c.body), c.text);
    }
}

TEST(PushAnswer, FewerThan43CharactersFail) {
    const std::string exact = framed("");
    ASSERT_EQ(exact.size(), 43u);
    for (const std::string& body : {exact.substr(1), std::string(30, 'x'), std::string()}) {
        SCOPED_TRACE(body.size());
        EXPECT_THROW(PushAnswer::unwrap(body), std::length_error);
    }
}

// Folder events go first whatever the order in the answer, an event without an item (an
// unknown action) is skipped without stopping the others, and every record carries the
// listener's user id as its owner.
TEST(PushAnswer, DeliversFolderEventsThenDocumentEventsOwnedByTheUser) {
    NIMB::RemoteEventManager manager;
    RecordingRemoteEvents delegate;
    manager.addItemDelegate(7, &delegate);
    const std::string body = PushMessages::frame({
        PushMessages::documentChange("addEntry", false, "", 501, 12, "a.txt"),
        PushMessages::folderChange("renameFolder", false, "", 98, 12, "Odd"),
        PushMessages::folderChange("addFolder", false, "", 99, 12, "Reports"),
        PushMessages::documentChange("removeEntry", false, "", 502, 12, "b.txt"),
    });

    PushAnswer::deliver(body, 7, manager);

    EXPECT_EQ(delegate.calls(), (std::vector<std::string>{"FolderAdded(99,12,7)", "DocumentAdded(501,12,7)",
                                                          "DocumentRemoved(502,12,7)"}));
    manager.removeItemDelegates(&delegate);
}

// A delegate that throws loses only that call: the delegates after it and the events after it
// are still delivered, and the listener goes on.
TEST(PushAnswer, ADelegateExceptionEndsOnlyThatCall) {
    NIMB::RemoteEventManager manager;
    RecordingRemoteEvents throwing;
    RecordingRemoteEvents after;
    throwing.setDuringCall([](const std::string&) { throw std::runtime_error("delegate failed"); });
    manager.addItemDelegate(7, &throwing);
    manager.addItemDelegate(7, &after);
    const std::string body = PushMessages::frame({
        PushMessages::documentChange("addEntry", false, "", 501, 12, "a.txt"),
        PushMessages::documentChange("addEntry", false, "", 502, 12, "b.txt"),
    });

    EXPECT_NO_THROW(PushAnswer::deliver(body, 7, manager));

    const std::vector<std::string> both{"DocumentAdded(501,12,7)", "DocumentAdded(502,12,7)"};
    EXPECT_EQ(throwing.calls(), both);
    EXPECT_EQ(after.calls(), both);
    // The failed calls are over: removing the delegates does not wait for them.
    manager.removeItemDelegates(&throwing);
    manager.removeItemDelegates(&after);
}

}  // namespace
