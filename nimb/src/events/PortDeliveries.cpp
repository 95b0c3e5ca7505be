/*
 * Decides which copies of a pushed change reach an audience and runs the accepted ones in order.
 * deliver() turns an event into a text key, isNew() counts that key per port, and an accepted
 * delivery joins the audience's queue, which one thread at a time drains. Opening a port sets its
 * counts level with the audience's; closing drops them.
 */
#include "events/PortDeliveries.h"

#include <exception>
#include <iostream>
#include <memory>
#include <utility>

#include "records/Document.h"
#include "records/Folder.h"

namespace NIMB {

void PortDeliveries::portOpens(std::uint64_t port, const std::string& audience) {
    MutexLock lock(mutex_);
    Audience& opened = audiences_[audience];
    ++opened.openPorts;
    opened.opened = true;
    for (auto& [identity, seen] : opened.seen) {
        // With 2 handed on, this port's next copy counts as 3 and so passes as new.
        seen.byPort[port] = seen.handedOn;
    }
}

void PortDeliveries::portCloses(std::uint64_t port, const std::string& audience) {
    MutexLock lock(mutex_);
    const auto found = audiences_.find(audience);
    if (found == audiences_.end()) return;
    for (auto& [identity, seen] : found->second.seen) {
        seen.byPort.erase(port);
    }
    if (found->second.openPorts > 0) --found->second.openPorts;
    forgetIfDone(found);
}

void PortDeliveries::forgetIfDone(std::map<std::string, Audience>::iterator audience) {
    const Audience& state = audience->second;
    // An entry that deliver() made with no port opened stays. While handingOn is set, the draining
    // thread still uses the entry, so deliver() repeats this check when it finishes.
    if (state.opened && state.openPorts == 0 && !state.handingOn) audiences_.erase(audience);
}

std::string PortDeliveries::identity(std::uint64_t userId, const RemoteEvent& event) {
    std::string text = std::to_string(userId) + '\n' + event.action + '\n' +
                       (event.moving ? "moving" : "") + '\n' + event.client + '\n' +
                       std::to_string(event.itemType) + '\n';
    if (const auto folder = std::dynamic_pointer_cast<Folder>(event.item)) {
        // The leading word keeps a folder and a document with equal numbers apart.
        text += "folder " + std::to_string(folder->id) + ' ' + std::to_string(folder->parentId);
    } else if (const auto document = std::dynamic_pointer_cast<Document>(event.item)) {
        text += "document " + std::to_string(document->id) + ' ' + std::to_string(document->folderId);
    }
    if (event.item) {
        text += '\n' + event.item->name;
    }
    return text;
}

bool PortDeliveries::isNew(Audience& audience, std::uint64_t port, const std::string& identity) {
    auto found = audience.seen.find(identity);
    if (found == audience.seen.end()) {
        if (audience.seen.size() >= kRemembered) {
            // The list's front supplies the key, so the map entry goes first.
            audience.seen.erase(audience.ages.front());
            audience.ages.pop_front();
        }
        found = audience.seen.emplace(identity, Seen{}).first;
        found->second.age = audience.ages.insert(audience.ages.end(), identity);
    } else {
        audience.ages.splice(audience.ages.end(), audience.ages, found->second.age);
    }
    Seen& seen = found->second;
    // No port's count exceeds handedOn. Port A's first copy gives 1 > 0, new; port B's gives 1 <=
    // 1, a copy; A's second gives 2 > 1, new again.
    const std::uint64_t copies = ++seen.byPort[port];
    if (copies <= seen.handedOn) {
        return false;
    }
    seen.handedOn = copies;
    return true;
}

void PortDeliveries::deliver(std::uint64_t port, const std::string& audience, std::uint64_t userId,
                             const RemoteEvent& event, Delivery delivery) {
    const std::string what = identity(userId, event);
    MutexLock lock(mutex_);
    // Stays in the map while this thread hands on: it is forgotten only when not handing on.
    const auto entry = audiences_.try_emplace(audience).first;
    Audience& state = entry->second;
    if (!isNew(state, port, what)) {
        return;
    }
    state.queue.push_back(std::move(delivery));
    // Also taken when a running delivery calls deliver() for its own audience, which therefore
    // queues instead of recursing.
    if (state.handingOn) {
        return;
    }
    state.handingOn = true;
    // The queue is found empty and handingOn cleared under one hold of the lock, so no delivery is
    // left stranded.
    while (!state.queue.empty()) {
        Delivery next = std::move(state.queue.front());
        state.queue.pop_front();
        lock.unlock();
        try {
            next();
        } catch (const std::exception& error) {
            std::cerr << std::string(error.what()) + "\n";
        } catch (...) {
        }
        lock.lock();
    }
    state.handingOn = false;
    forgetIfDone(entry);
}

}  // namespace NIMB
