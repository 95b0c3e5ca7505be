#include "events/PortDeliveries.h"

#include <exception>
#include <iostream>
#include <memory>
#include <utility>

#include "records/Document.h"
#include "records/Folder.h"

namespace NIMB {

void PortDeliveries::portOpens(std::uint64_t port) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [identity, seen] : seen_) {
        seen.byPort[port] = seen.handedOn;
    }
}

void PortDeliveries::portCloses(std::uint64_t port) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [identity, seen] : seen_) {
        seen.byPort.erase(port);
    }
}

std::string PortDeliveries::identity(std::uint64_t userId, const RemoteEvent& event) {
    std::string text = std::to_string(userId) + '\n' + event.action + '\n' +
                       (event.moving ? "moving" : "") + '\n' + event.client + '\n' +
                       std::to_string(event.itemType) + '\n';
    if (const auto folder = std::dynamic_pointer_cast<Folder>(event.item)) {
        text += "folder " + std::to_string(folder->id) + ' ' + std::to_string(folder->parentId);
    } else if (const auto document = std::dynamic_pointer_cast<Document>(event.item)) {
        text += "document " + std::to_string(document->id) + ' ' + std::to_string(document->folderId);
    }
    if (event.item) {
        text += '\n' + event.item->name;
    }
    return text;
}

bool PortDeliveries::isNew(std::uint64_t port, const std::string& identity) {
    auto found = seen_.find(identity);
    if (found == seen_.end()) {
        if (seen_.size() >= kRemembered) {
            seen_.erase(ages_.front());
            ages_.pop_front();
        }
        found = seen_.emplace(identity, Seen{}).first;
        found->second.age = ages_.insert(ages_.end(), identity);
    } else {
        ages_.splice(ages_.end(), ages_, found->second.age);
    }
    Seen& seen = found->second;
    const std::uint64_t copies = ++seen.byPort[port];
    if (copies <= seen.handedOn) {
        return false;
    }
    seen.handedOn = copies;
    return true;
}

void PortDeliveries::deliver(std::uint64_t port, std::uint64_t userId, const RemoteEvent& event,
                             Delivery delivery) {
    const std::string what = identity(userId, event);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!isNew(port, what)) {
        return;
    }
    queue_.push_back(std::move(delivery));
    if (handingOn_) {
        return;
    }
    handingOn_ = true;
    while (!queue_.empty()) {
        Delivery next = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        try {
            next();
        } catch (const std::exception& error) {
            std::cerr << std::string(error.what()) + "\n";
        } catch (...) {
        }
        lock.lock();
    }
    handingOn_ = false;
}

}  // namespace NIMB
