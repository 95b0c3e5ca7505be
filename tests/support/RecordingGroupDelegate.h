/*
 * Each callback writes its log entry first and then ends in keep(), if it brings an object or a
 * list, or in count(), if it does not. Both raise the report counter under the mutex and wake
 * waitForReports, so once a wait succeeds, the log entries and payloads of the counted reports are
 * in place. The getters return copies taken under the same mutex, and a later report overwrites
 * the slot it shares with an earlier one.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/model/Group.h"
#include "internal/model/GroupEventProtocol.h"
#include "internal/queries/GroupQueryResult.h"
#include "internal/model/Member.h"
#include "internal/collaboration/Role.h"
#include "support/CallLog.h"
#include "support/Latch.h"

// A group delegate that writes every report to `log` (groups as their id and name, lists as
// their length) and keeps the payload of the last report for the test to look inside. Tests
// wait for a number of reports with `waitForReports`.
//
// Thread safety: safe for concurrent use; `reportMutex_` guards the kept payloads and the count.
class RecordingGroupDelegate : public VTN::GroupEventProtocol {
public:
    CallLog log;

    // True once `count` reports arrived (false after the generous timeout).
    bool waitForReports(std::size_t count) {
        // The count runs from construction and a wait does not reset it: after two reports,
        // waiting for the next one takes 3. The predicate is tested before sleeping, so reports
        // that came early are not missed.
        std::unique_lock<std::mutex> lock(reportMutex_);
        return reported_.wait_for(lock, Latch::kGenerousTimeout,
                                  [&] { return reports_ >= count; });
    }
    std::size_t reports() const {
        std::lock_guard<std::mutex> lock(reportMutex_);
        return reports_;
    }
    // Copies the pointer only: the mutex does not cover the group it points to. Null until a
    // report has stored one.
    std::shared_ptr<VTN::Group> group() const { return locked(group_); }
    std::vector<std::shared_ptr<VTN::Group>> groups() const { return locked(groups_); }
    // Filled by the listings of members, banned members and role members alike; the log tells
    // which came last.
    std::vector<std::shared_ptr<VTN::Member>> members() const { return locked(members_); }
    std::vector<std::shared_ptr<VTN::Role>> roles() const { return locked(roles_); }
    std::shared_ptr<VTN::Role> role() const { return locked(role_); }
    std::shared_ptr<VTN::GroupQueryResult> result() const { return locked(result_); }

    // Group 5 named "Walkers" gives "5/Walkers"; a null pointer is logged as such and not
    // followed.
    static std::string describe(const std::shared_ptr<VTN::Group>& group) {
        return group ? std::to_string(group->id()) + "/" + group->name() : "null";
    }

    void onGroupSearchLoaded(std::shared_ptr<VTN::GroupQueryResult> result) override {
        // A null result is logged as 0, just like one that loaded no groups; result() tells the
        // two apart.
        log.add("onGroupSearchLoaded", result ? result->GroupsLoaded() : 0);
        keep(result_, std::move(result));
    }
    void onGroupAdded(std::shared_ptr<VTN::Group> group) override {
        // Described before the move below empties the pointer.
        log.add("onGroupAdded", describe(group));
        keep(group_, std::move(group));
    }
    void onListGroups(std::vector<std::shared_ptr<VTN::Group>> groups) override {
        log.add("onListGroups", groups.size());
        keep(groups_, std::move(groups));
    }
    void onGroupRemoved(std::uint64_t id, std::string name) override {
        log.add("onGroupRemoved", id, name);
        // Leaves the kept group alone, so group() still returns the one from an earlier report.
        count();
    }
    void onGroupRenamed(std::shared_ptr<VTN::Group> group, std::string name) override {
        // Logs the group's own id and name beside the name passed with the report, so the entry
        // shows whether the two names agree.
        log.add("onGroupRenamed", describe(group), name);
        keep(group_, std::move(group));
    }
    void onGroupError(std::uint32_t code, std::string reason, std::string message) override {
        log.add("onGroupError", code, reason, message);
        // Errors count as reports, so a test waiting for an answer wakes on a failure too and has
        // to look at the log to tell which it got.
        count();
    }
    void onListMembers(std::vector<std::shared_ptr<VTN::Member>> members) override {
        log.add("onListMembers", members.size());
        keep(members_, std::move(members));
    }
    void onMemberLeaveGroup(std::string name, std::uint64_t id) override {
        log.add("onMemberLeaveGroup", name, id);
        count();
    }
    void onMemberJoinGroup(std::shared_ptr<VTN::Group> group) override {
        log.add("onMemberJoinGroup", describe(group));
        keep(group_, std::move(group));
    }
    void onMemberKicked(std::string name, std::uint64_t id) override {
        log.add("onMemberKicked", name, id);
        count();
    }
    void onMemberBanned(std::string name, std::uint64_t id) override {
        log.add("onMemberBanned", name, id);
        count();
    }
    void onMemberUnBanned(std::string name, std::uint64_t id) override {
        log.add("onMemberUnBanned", name, id);
        count();
    }
    void onListBannedMembers(std::vector<std::shared_ptr<VTN::Member>> members) override {
        log.add("onListBannedMembers", members.size());
        keep(members_, std::move(members));
    }
    void onListRoles(std::vector<std::shared_ptr<VTN::Role>> roles) override {
        log.add("onListRoles", roles.size());
        keep(roles_, std::move(roles));
    }
    void onRoleCreated(std::shared_ptr<VTN::Role> role) override {
        log.add("onRoleCreated", role ? role->name() : std::string("null"));
        keep(role_, std::move(role));
    }
    void onRoleRemoved(std::uint64_t roleId) override {
        log.add("onRoleRemoved", roleId);
        count();
    }
    void onListRoleMembers(std::vector<std::shared_ptr<VTN::Member>> members) override {
        log.add("onListRoleMembers", members.size());
        keep(members_, std::move(members));
    }
    void onRoleMemberAdded() override {
        log.add("onRoleMemberAdded");
        count();
    }
    void onRoleMemberRemoved() override {
        log.add("onRoleMemberRemoved");
        count();
    }

private:
    // The returned copy is built while the lock is still held, as the guard is released only
    // afterwards.
    template <class T>
    T locked(const T& field) const {
        std::lock_guard<std::mutex> lock(reportMutex_);
        return field;
    }
    // T is deduced from both parameters, so the value must have exactly the type of the field.
    template <class T>
    void keep(T& field, T value) {
        {
            std::lock_guard<std::mutex> lock(reportMutex_);
            field = std::move(value);
            ++reports_;
        }
        // Notified after the lock is released, so a woken waiter can take the mutex at once. Every
        // waiter is woken, as each may wait for a different count.
        reported_.notify_all();
    }
    void count() {
        {
            std::lock_guard<std::mutex> lock(reportMutex_);
            ++reports_;
        }
        reported_.notify_all();
    }

    // Mutable because the const getters lock it too.
    mutable std::mutex reportMutex_;  // guards everything below
    std::condition_variable reported_;
    std::size_t reports_ = 0;
    std::shared_ptr<VTN::Group> group_;
    std::vector<std::shared_ptr<VTN::Group>> groups_;
    std::vector<std::shared_ptr<VTN::Member>> members_;
    std::vector<std::shared_ptr<VTN::Role>> roles_;
    std::shared_ptr<VTN::Role> role_;
    std::shared_ptr<VTN::GroupQueryResult> result_;
};
