#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "containers/FlatHashMap.h"

namespace {

using NIMB::FlatHashMap;

// Hashes that make keys meet: every key on one slot, keys in few groups, and the identity.
struct SameHash {
    std::size_t operator()(std::uint64_t) const { return 7; }
};
struct FewGroupsHash {
    std::size_t operator()(std::uint64_t key) const { return key % 5; }
};

// Whether `map` holds exactly what `model` holds: every entry found by its key, with its value,
// and nothing else (the entries, walked, are as many and each one the model's).
template <typename Map>
::testing::AssertionResult sameAs(const Map& map, const std::map<std::uint64_t, int>& model) {
    if (map.size() != model.size() || map.empty() != model.empty()) {
        return ::testing::AssertionFailure() << map.size() << " entries, model " << model.size();
    }
    for (const auto& [key, value] : model) {
        const auto found = map.find(key);
        if (found == map.end() || found->first != key || found->second != value) {
            return ::testing::AssertionFailure() << "key " << key << " not found with " << value;
        }
    }
    std::size_t walked = 0;
    for (const auto& [key, value] : map) {
        const auto expected = model.find(key);
        if (expected == model.end() || expected->second != value) {
            return ::testing::AssertionFailure() << "walk met key " << key << " the model lacks";
        }
        ++walked;
    }
    if (walked != model.size()) {
        return ::testing::AssertionFailure() << "walk met " << walked << " entries";
    }
    return ::testing::AssertionSuccess();
}

// Random insertions, look-ups and erasures against std::map, under hashes from well spread to
// all alike, through several rounds of growth and of erasing most of the table again (which
// takes entries out of the middle of long probe chains).
template <typename Hash>
void agreesWithModelOverSeeds(const char* name) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937_64 random(seed);
        FlatHashMap<std::uint64_t, int, Hash> map;
        std::map<std::uint64_t, int> model;
        // Colliding hashes make every probe walk the whole chain: fewer keys keep it quick.
        const std::uint64_t keys = std::is_same<Hash, SameHash>::value ? 300 : 3000;
        for (int round = 0; round < 3; ++round) {
            // Mostly insertions, then mostly erasures.
            for (int grow = 1; grow >= 0; --grow) {
                for (int step = 0; step < 2000; ++step) {
                    const std::uint64_t key = random() % keys;
                    const bool insert = (random() % 10) < (grow ? 8u : 2u);
                    if (insert) {
                        const int value = static_cast<int>(random() % 1000);
                        const auto [at, made] = map.try_emplace(key, value);
                        const auto [expected, modelMade] = model.try_emplace(key, value);
                        ASSERT_EQ(made, modelMade) << name << " seed " << seed << " key " << key;
                        ASSERT_EQ(at->second, expected->second) << name << " seed " << seed;
                    } else {
                        ASSERT_EQ(map.erase(key), model.erase(key))
                            << name << " seed " << seed << " key " << key;
                    }
                    ASSERT_EQ(map.count(key), model.count(key)) << name << " seed " << seed;
                }
                ASSERT_TRUE(sameAs(map, model)) << name << " seed " << seed << " round " << round;
            }
        }
    }
}

TEST(FlatHashMap, AgreesWithAStandardMapUnderEveryHash) {
    agreesWithModelOverSeeds<std::hash<std::uint64_t>>("identity");
    agreesWithModelOverSeeds<FewGroupsHash>("five groups");
    agreesWithModelOverSeeds<SameHash>("all alike");
}

TEST(FlatHashMap, ScriptedChangesLeaveWhatTheyShould) {
    // Each step inserts (key, key * 10) or erases the key; `left` is what the map then holds.
    struct Step {
        char change;  // '+' inserts, '-' erases
        std::uint64_t key;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::uint64_t> left;
    };
    const Case cases[] = {
        {"insert into an empty map", {{'+', 1}, {'+', 2}, {'+', 3}}, {1, 2, 3}},
        {"insert of a key held keeps the first value", {{'+', 4}, {'+', 4}}, {4}},
        {"erase of a key not held", {{'+', 1}, {'-', 2}}, {1}},
        {"erase from an empty map", {{'-', 3}}, {}},
        {"erase of the last entry", {{'+', 1}, {'+', 2}, {'+', 3}, {'-', 3}}, {1, 2}},
        {"erase of the first entry moves the last into its place",
         {{'+', 1}, {'+', 2}, {'+', 3}, {'-', 1}},
         {2, 3}},
        {"erase of everything, then insert again",
         {{'+', 1}, {'+', 2}, {'-', 2}, {'-', 1}, {'+', 2}, {'+', 5}},
         {2, 5}},
        {"key zero", {{'+', 0}, {'+', 1}, {'-', 0}}, {1}},
    };
    const auto run = [](auto& map, const Case& c) {
        for (const Step& step : c.steps) {
            if (step.change == '+') {
                map.try_emplace(step.key, static_cast<int>(step.key) * 10);
            } else {
                map.erase(step.key);
            }
        }
    };
    for (const Case& c : cases) {
        std::map<std::uint64_t, int> left;
        for (const std::uint64_t key : c.left) left[key] = static_cast<int>(key) * 10;
        std::map<std::uint64_t, int> model;
        run(model, c);
        ASSERT_EQ(model, left) << c.name;
        FlatHashMap<std::uint64_t, int> spread;
        run(spread, c);
        EXPECT_TRUE(sameAs(spread, left)) << c.name;
        FlatHashMap<std::uint64_t, int, SameHash> alike;
        run(alike, c);
        EXPECT_TRUE(sameAs(alike, left)) << c.name << ", every key on one slot";
    }
}

// A hash that sends every key to the slot its constant, set by the test, chooses.
struct ChosenHash {
    static std::size_t& constant() {
        static std::size_t value = 0;
        return value;
    }
    std::size_t operator()(std::uint64_t) const { return constant(); }
};

// Keys that all start their probe on one slot form one chain; with that slot near the table's
// end the chain wraps round to its start. Erasing from the chain's start, middle or end, in
// each order, must leave every other key findable.
TEST(FlatHashMap, ErasingFromAProbeChainKeepsTheRestOfItFindable) {
    // Thirty-two constants start the chain on slots all over the table, some near its end.
    for (std::size_t home = 0; home < 32; ++home) {
        ChosenHash::constant() = home;
        const std::vector<std::vector<std::uint64_t>> orders = {
            {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
            {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
            {5, 0, 11, 6, 1, 10, 3, 8, 2, 9, 4, 7},
        };
        for (const auto& order : orders) {
            FlatHashMap<std::uint64_t, int, ChosenHash> map;
            std::map<std::uint64_t, int> model;
            // Twelve keys fill three quarters of the first sixteen slots: the longest chain
            // the table holds before it grows.
            for (std::uint64_t key = 0; key < 12; ++key) {
                map.try_emplace(key, static_cast<int>(key));
                model.emplace(key, static_cast<int>(key));
            }
            ASSERT_EQ(map.slotCount(), 16u);
            for (const std::uint64_t key : order) {
                ASSERT_EQ(map.erase(key), 1u) << "home " << home << " key " << key;
                model.erase(key);
                ASSERT_TRUE(sameAs(map, model)) << "home " << home << " after erasing " << key;
            }
        }
    }
}

TEST(FlatHashMap, GrowsItsTableBeforeItIsThreeQuartersFullAndLetsItGoOnceEmptied) {
    FlatHashMap<std::uint64_t, int> map;
    EXPECT_EQ(map.slotCount(), 0u);
    std::map<std::uint64_t, int> model;
    for (std::uint64_t key = 0; key < 10000; ++key) {
        map[key * 7919] = static_cast<int>(key);
        model[key * 7919] = static_cast<int>(key);
        ASSERT_LE(map.size() * 4, map.slotCount() * 3) << "after " << key + 1 << " keys";
        ASSERT_EQ(map.slotCount() & (map.slotCount() - 1), 0u);
    }
    EXPECT_EQ(map.slotCount(), 16384u);
    EXPECT_TRUE(sameAs(map, model));
    // Erasing all but one keeps the table; erasing the last lets it go, and the map works on.
    for (std::uint64_t key = 1; key < 10000; ++key) map.erase(key * 7919);
    EXPECT_EQ(map.slotCount(), 16384u);
    EXPECT_EQ(map.erase(0), 1u);
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.slotCount(), 0u);
    EXPECT_EQ(map.find(0), map.end());
    for (std::uint64_t key = 0; key < 10000; ++key) map[key * 7919] = static_cast<int>(key);
    EXPECT_TRUE(sameAs(map, model));
    // Clearing keeps the table, for a map refilled at once.
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find(7919), map.end());
    EXPECT_EQ(map.slotCount(), 16384u);
    map[3] = 4;
    EXPECT_EQ(map.find(3)->second, 4);
}

TEST(FlatHashMap, HoldsValuesThatOnlyMoveAndKeysThatAreStrings) {
    FlatHashMap<std::string, std::unique_ptr<std::string>> map;
    for (int i = 0; i < 500; ++i) {
        const std::string key = "name-" + std::to_string(i);
        map.try_emplace(key, std::make_unique<std::string>("value-" + std::to_string(i)));
    }
    // Erasing moves the last entry into the hole, through the growths before.
    for (int i = 0; i < 500; i += 3) {
        EXPECT_EQ(map.erase("name-" + std::to_string(i)), 1u);
    }
    for (int i = 0; i < 500; ++i) {
        const auto found = map.find("name-" + std::to_string(i));
        if (i % 3 == 0) {
            EXPECT_EQ(found, map.end()) << i;
        } else {
            ASSERT_NE(found, map.end()) << i;
            EXPECT_EQ(*found->second, "value-" + std::to_string(i));
        }
    }
    EXPECT_EQ(map.find(""), map.end());
    map[""] = std::make_unique<std::string>("empty");
    EXPECT_EQ(*map.find("")->second, "empty");
}

}  // namespace
