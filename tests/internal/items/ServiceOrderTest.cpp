#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "internal/items/ServiceOrder.h"

namespace {

using VTN::ServiceOrder;

constexpr unsigned kName = ServiceOrder::kName;
constexpr unsigned kPlace = ServiceOrder::kPlace;
constexpr unsigned kKeyValues = ServiceOrder::kKeyValues;
constexpr unsigned kNameCarried = ServiceOrder::kNameCarried;
constexpr auto kReplaced = ServiceOrder::Shown::Replaced;
constexpr auto kMoved = ServiceOrder::Shown::Moved;
constexpr auto kData = ServiceOrder::Shown::Data;
// When the refused request was built; other clients' changes told later carry later ticks.
constexpr std::uint64_t kBuiltAt = 10;

// Each case: this session's requests and the other clients' changes in the order the ports
// carry them, then a refusal (of request 2 unless said), and what it puts back. The snapshot
// of every refused request is named "snapshot" in container 1.
struct Case {
    const char* what;
    std::function<void(ServiceOrder&)> before;
    std::uint64_t refused;
    unsigned fields;
    std::optional<std::string> name;
    std::optional<std::uint64_t> parentId;
    bool keyValuesBack;
};

TEST(ServiceOrderTest, ARefusalPutsBackWhatTheServiceHoldsOfWhatItSet) {
    const Case cases[] = {
        {"alone, nothing kept: the snapshot", [](ServiceOrder& o) { o.requestOut(2, kName, kReplaced); }, 2,
         kName, "snapshot", std::nullopt, false},
        {"another client's name, kept while it waited",
         [](ServiceOrder& o) {
             o.requestOut(2, kName, kReplaced);
             EXPECT_FALSE(o.othersName("theirs"));
         },
         2, kName, "theirs", std::nullopt, false},
        {"another client's move, kept while a move waited",
         [](ServiceOrder& o) {
             o.requestOut(2, kPlace, kMoved);
             EXPECT_FALSE(o.othersPlace(9));
         },
         2, kPlace, std::nullopt, 9u, false},
        {"an earlier request still waiting: the snapshot shows its edit, which the service has",
         [](ServiceOrder& o) {
             o.requestOut(1, kName, kReplaced);
             EXPECT_FALSE(o.othersName("theirs"));
             o.requestOut(2, kName, kReplaced);
         },
         2, kName, "snapshot", std::nullopt, false},
        {"an earlier request come back: what was kept before it is history",
         [](ServiceOrder& o) {
             o.requestOut(1, kName, kReplaced);
             EXPECT_FALSE(o.othersName("theirs"));
             o.requestOut(2, kName, kReplaced);
             o.shown(kReplaced);
         },
         2, kName, "snapshot", std::nullopt, false},
        {"a later request sets the field: nothing goes back yet",
         [](ServiceOrder& o) {
             o.requestOut(2, kName, kReplaced);
             o.requestOut(3, kName | kKeyValues, kReplaced);
         },
         2, kName, std::nullopt, std::nullopt, false},
        {"the later one refused in turn: what the first left",
         [](ServiceOrder& o) {
             o.requestOut(2, kName, kReplaced);
             EXPECT_FALSE(o.othersName("theirs"));
             o.requestOut(3, kName, kReplaced);
             o.refused(2, kName, "first snapshot", 1, {}, kBuiltAt);
         },
         3, kName, "theirs", std::nullopt, false},
        {"a save alone: its key values go back", [](ServiceOrder& o) { o.requestOut(2, kName | kKeyValues, kReplaced); },
         2, kName | kKeyValues, "snapshot", std::nullopt, true},
        {"a save with a later save: they stay",
         [](ServiceOrder& o) {
             o.requestOut(2, kName | kKeyValues, kReplaced);
             o.requestOut(3, kName | kKeyValues, kReplaced);
         },
         2, kName | kKeyValues, std::nullopt, std::nullopt, false},
        {"a later save carries the name: it goes back all the same",
         [](ServiceOrder& o) {
             o.requestOut(2, kName, kReplaced);
             o.requestOut(3, kName | kNameCarried | kKeyValues, kReplaced);
         },
         2, kName, "snapshot", std::nullopt, false},
        {"a save carries its name: only the others' change goes back",
         [](ServiceOrder& o) { o.requestOut(2, kName | kNameCarried | kKeyValues, kReplaced); },
         2, kName | kNameCarried | kKeyValues, std::nullopt, std::nullopt, true},
        {"a save, another client renaming meanwhile: their name goes back",
         [](ServiceOrder& o) {
             o.requestOut(2, kName | kNameCarried | kKeyValues, kReplaced);
             EXPECT_FALSE(o.othersName("theirs"));
         },
         2, kName | kNameCarried | kKeyValues, "theirs", std::nullopt, true},
        {"never recorded: undone as the latest", [](ServiceOrder&) {}, 2, kPlace, std::nullopt, 1u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServiceOrder order;
        c.before(order);
        const ServiceOrder::Kept kept = order.refused(c.refused, c.fields, "snapshot", 1, {}, kBuiltAt);
        EXPECT_EQ(kept.name, c.name);
        EXPECT_EQ(kept.parentId, c.parentId);
        EXPECT_EQ(kept.keyValuesBack, c.keyValuesBack);
    }
}

// What the service holds once a refusal is applied, whatever later requests set: what the
// requests made while the refused one was out are to name the item by.
TEST(ServiceOrderTest, ARefusalTellsWhatTheServiceHoldsWhateverLaterRequestsSet) {
    struct Case {
        const char* what;
        std::function<void(ServiceOrder&)> before;
        std::string nameHeld;
        std::uint64_t parentHeld;
    };
    const Case cases[] = {
        {"alone: the snapshot", [](ServiceOrder& o) { o.requestOut(2, kName | kPlace, kMoved); }, "snapshot", 1},
        {"a later rename and move: still the snapshot",
         [](ServiceOrder& o) {
             o.requestOut(2, kName | kPlace, kMoved);
             o.requestOut(3, kName | kPlace, kMoved);
         },
         "snapshot", 1},
        {"the other client's change made before it",
         [](ServiceOrder& o) {
             o.requestOut(2, kName | kPlace, kMoved);
             EXPECT_FALSE(o.othersName("theirs"));
             EXPECT_FALSE(o.othersPlace(7));
             o.requestOut(3, kName | kPlace, kMoved);
         },
         "theirs", 7},
        {"an earlier request waits: the snapshot shows its edit",
         [](ServiceOrder& o) {
             o.requestOut(1, kName | kPlace, kMoved);
             EXPECT_FALSE(o.othersName("theirs"));
             o.requestOut(2, kName | kPlace, kMoved);
         },
         "snapshot", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServiceOrder order;
        c.before(order);
        const ServiceOrder::Kept kept = order.refused(2, kName | kPlace, "snapshot", 1, {}, kBuiltAt);
        EXPECT_EQ(kept.nameHeld, c.nameHeld);
        EXPECT_EQ(kept.parentHeld, c.parentHeld);
    }
}

// A refused save puts back the key values another client saved while it waited, which the
// service holds: also when the ports' change was taken for the save itself (a change of data
// names no client). Told before the save was built, or with an earlier save still waiting, the
// snapshot's go back. Refused after an earlier save that was refused too, whose edit its
// snapshot shows, it puts back what the service held before that one.
TEST(ServiceOrderTest, ARefusedSavePutsBackTheKeyValuesToldSinceItWasBuilt) {
    constexpr unsigned kSave = kName | kNameCarried | kKeyValues;
    const NIMB::KeyValueMap theirs{{"colour", {"green", true}}};
    const NIMB::KeyValueMap first{{"colour", {"blue", true}}};  // before the earlier save
    const NIMB::KeyValueMap snapshot{{"colour", {"red", true}}};
    const auto earlierRefused = [&first](ServiceOrder& o) {
        const ServiceOrder::Kept kept = o.refused(1, kSave, "snapshot", 1, first, kBuiltAt - 2);
        EXPECT_FALSE(kept.keyValuesBack);
    };
    struct Case {
        const char* what;
        std::function<void(ServiceOrder&)> before;
        std::optional<NIMB::KeyValueMap> keyValues;
    };
    const Case cases[] = {
        {"told while the save waited",
         [&](ServiceOrder& o) {
             o.requestOut(2, kSave, kData);
             EXPECT_FALSE(o.othersKeyValues(theirs, kBuiltAt + 1));
         },
         theirs},
        {"told while it waited and taken for the save",
         [&](ServiceOrder& o) {
             o.requestOut(2, kSave, kData);
             EXPECT_FALSE(o.othersKeyValues(theirs, kBuiltAt + 1));
             o.shown(kData);
         },
         theirs},
        {"told after a change taken for the save",
         [&](ServiceOrder& o) {
             o.requestOut(2, kSave, kData);
             EXPECT_FALSE(o.othersKeyValues({}, kBuiltAt + 1));
             o.shown(kData);
             EXPECT_TRUE(o.othersKeyValues(theirs, kBuiltAt + 2));
         },
         theirs},
        {"told before the save was built",
         [&](ServiceOrder& o) {
             o.requestOut(1, kSave, kData);
             o.shown(kData);
             EXPECT_TRUE(o.othersKeyValues(theirs, kBuiltAt - 1));
             o.requestOut(2, kSave, kData);
         },
         std::nullopt},
        {"an earlier save still waiting",
         [&](ServiceOrder& o) {
             o.requestOut(1, kSave, kData);
             o.requestOut(2, kSave, kData);
             EXPECT_FALSE(o.othersKeyValues(theirs, kBuiltAt + 1));
         },
         std::nullopt},
        {"an earlier save refused first",
         [&](ServiceOrder& o) {
             o.requestOut(1, kSave, kData);
             o.requestOut(2, kSave, kData);
             earlierRefused(o);
         },
         first},
        {"an earlier save refused first, told while it waited and taken for it",
         [&](ServiceOrder& o) {
             o.requestOut(1, kSave, kData);
             o.requestOut(2, kSave, kData);
             EXPECT_FALSE(o.othersKeyValues(theirs, kBuiltAt - 1));
             o.shown(kData);
             earlierRefused(o);
         },
         theirs},
        {"an earlier save refused first, told while this one waited",
         [&](ServiceOrder& o) {
             o.requestOut(1, kSave, kData);
             o.requestOut(2, kSave, kData);
             earlierRefused(o);
             EXPECT_FALSE(o.othersKeyValues(theirs, kBuiltAt + 1));
         },
         theirs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServiceOrder order;
        c.before(order);
        const ServiceOrder::Kept kept = order.refused(2, kSave, "snapshot", 1, snapshot, kBuiltAt);
        EXPECT_TRUE(kept.keyValuesBack);
        EXPECT_EQ(kept.keyValues, c.keyValues ? *c.keyValues : snapshot);
    }
}

// Another client's change is the latest unless a request of this session that sets the same
// field has not come back yet; a change of this session of another kind settles nothing.
TEST(ServiceOrderTest, AnotherClientsChangeAppliesOnceTheRequestsSettingItHaveComeBack) {
    ServiceOrder order;
    EXPECT_TRUE(order.othersName("before any request"));
    order.requestOut(1, kName, kReplaced);
    order.requestOut(2, kPlace, kMoved);
    EXPECT_FALSE(order.othersName("made before the rename"));
    EXPECT_FALSE(order.othersPlace(5));
    order.shown(kMoved);  // not the earliest one's kind: nothing comes back
    EXPECT_FALSE(order.othersName("still before the rename"));
    order.shown(kReplaced);
    EXPECT_TRUE(order.othersName("made after the rename"));
    EXPECT_FALSE(order.othersPlace(6));
    order.shown(kMoved);
    EXPECT_TRUE(order.othersPlace(7));
}

// A session whose own changes never come back (no push port) keeps a bounded record.
TEST(ServiceOrderTest, TheRecordOfWaitingRequestsIsBounded) {
    ServiceOrder order;
    for (std::uint64_t id = 1; id <= ServiceOrder::kMostAwaited + 10; ++id) {
        order.requestOut(id, kName, kReplaced);
    }
    for (std::size_t i = 0; i < ServiceOrder::kMostAwaited; ++i) {
        order.shown(kReplaced);
    }
    EXPECT_TRUE(order.othersName("all came back"));
}

}  // namespace
