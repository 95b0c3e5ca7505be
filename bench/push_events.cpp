// One long-poll answer of 10,000 document events taken through the listener's work:
// unwrapping, the two event readers and the dispatch to four counting delegates, against the
// two readers alone on the same unwrapped text. Prints figures; there is no pass or fail.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Timing.h"
#include "events/PushAnswer.h"
#include "events/RemoteEventManager.h"
#include "parsers/XmlParser.h"
#include "push/PushMessages.h"

namespace {

constexpr std::size_t kEvents = 10000;
constexpr std::uint64_t kUser = 7;

// Every item callback adds one whatever the kind of event, so the total shows how many events
// reached this delegate. The exit callback leaves the count alone, as it stands for no event.
class CountingDelegate : public NIMB::RemoteEventProtocol {
public:
    void onRemoteDocumentAdded(NIMB::Document) override { ++calls; }
    void onRemoteDocumentMoved(NIMB::Document) override { ++calls; }
    void onRemoteDocumentRemoved(NIMB::Document) override { ++calls; }
    void onRemoteDocumentRenamed(NIMB::Document) override { ++calls; }
    void onRemoteDocumentMetaDataUpdate(NIMB::Document) override { ++calls; }
    void onRemoteFolderAdded(NIMB::Folder) override { ++calls; }
    void onRemoteFolderRemoved(NIMB::Folder) override { ++calls; }
    void onRemoteFolderRenamed(NIMB::Folder) override { ++calls; }
    void onRemoteFolderMoveRemove(NIMB::Folder) override { ++calls; }
    void onRemoteFolderMoveAdd(NIMB::Folder) override { ++calls; }
    void onRemoteEventManagerExit() override {}
    std::string getXClientId() override { return "bench"; }

    // Never reset between rounds, so it holds the sum over all of them.
    std::atomic<std::uint64_t> calls{0};
};

std::string answer() {
    static const char* const actions[] = {"addEntry", "replaceEntry", "removeEntry"};
    std::vector<std::string> messages;
    messages.reserve(kEvents);
    for (std::size_t i = 0; i < kEvents; ++i) {
        // Action and the "other" argument cycle independently, so their pairs repeat every six
        // events: i = 4 gives replaceEntry, an empty string and id 100004. The ids are distinct.
        messages.push_back(vt::testing::PushMessages::documentChange(
            actions[i % 3], false, i % 2 == 0 ? "" : "other", 100000 + i, 12, "report's draft " + std::to_string(i)));
    }
    return vt::testing::PushMessages::frame(messages);
}

}  // namespace

int main() {
    const std::string body = answer();
    NIMB::RemoteEventManager manager;
    CountingDelegate delegates[4];
    // Registered under the same user that deliver is given below.
    for (CountingDelegate& delegate : delegates) manager.addItemDelegate(kUser, &delegate);

    const double listenerSeconds = vt::bench::best([&] {
        return vt::bench::seconds([&] { NIMB::PushAnswer::deliver(body, kUser, manager); });
    });
    // Read once the timed rounds are over; the first delegate stands for all four.
    const std::uint64_t calls = delegates[0].calls.load();

    const std::string unwrapped = NIMB::PushAnswer::unwrap(body);
    std::size_t read = 0;
    const double readerSeconds = vt::bench::best([&] {
        return vt::bench::seconds([&] {
            // A fresh copy gives each round the same text whatever the readers do to it; the
            // copying is part of the measured time.
            std::string text = unwrapped;
            // Assigned here and added to below, so unlike the call count it covers the last round
            // only.
            read = NIMB::XmlParser::xmlToFolderEvents(text).size();
            read += NIMB::XmlParser::xmlToDocumentEvents(text).size();
        });
    });
    // The array is declared after the manager and so destroyed before it; the pointers are taken
    // out while they are still valid.
    for (CountingDelegate& delegate : delegates) manager.removeItemDelegates(&delegate);

    const double listenerRate = kEvents / listenerSeconds;
    const double readerRate = kEvents / readerSeconds;
    std::printf("answer of %zu events, %zu bytes: listener %.0f events/s (%llu calls per delegate), "
                "readers alone %.0f events/s (%zu read)\n",
                kEvents, body.size(), listenerRate, static_cast<unsigned long long>(calls), readerRate, read);
    // The readers must find each event once between them, and the delegate must have had one call
    // per event in every round: 3 rounds would need 30,000.
    if (read != kEvents || calls != kEvents * vt::bench::kRounds) {
        std::printf("events went missing\n");
        return 1;
    }
    std::printf("bench-result push_events.listener_per_s %.0f\n", listenerRate);
    std::printf("bench-result push_events.readers_per_s %.0f\n", readerRate);
    // Below 1 when the listener is slower: 400,000 against 500,000 events/s gives 0.80.
    std::printf("bench-result push_events.ratio %.2f\n", listenerRate / readerRate);
    return 0;
}
