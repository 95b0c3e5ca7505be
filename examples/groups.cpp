// Groups and sharing through the public interface: log in, list the user's groups, create a
// group below one of them, give it a role, read its members, rename it, find it by a search,
// remove it again, and read the user's share lists and publications.
//
//   groups <address> [user] [password] [tenant]
//
// Against the local test service by default: the user "demo" (password "demo", tenant
// "demo") owns the group "Demo club".
#include <unistd.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "vtr/Group.h"
#include "vtr/GroupManager.h"
#include "vtr/PublishManager.h"
#include "vtr/ShareManager.h"
#include "vtr/Vantrel.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 5) {
        std::cerr << "usage: " << argv[0] << " <service address> [user] [password] [tenant]\n";
        return 2;
    }
    const std::string user = argc > 2 ? argv[2] : "demo";
    const std::string password = argc > 3 ? argv[3] : "demo";
    const std::string tenant = argc > 4 ? argv[4] : "demo";

    // A host given here replaces the service's default one for the whole process; only the
    // default host's certificate is verified, which suits a local test service.
    vtr::Vantrel::LogInError loginError;
    vtr::Vantrel session = vtr::Vantrel::logIn(user, password, tenant, "groups-example",
                                               std::string(argv[1]), loginError);
    if (!session) {
        std::cerr << "log-in failed: " << loginError << "\n";
        return 1;
    }

    int status = 0;
    try {
        // 1. The user's groups, as the log-in found them. Every call below waits for its
        //    answer and throws the delegate's exception when the service refuses.
        vtr::GroupManager groups = session.groupManager();
        const std::vector<vtr::Group> mine = groups.listGroups();
        std::cout << "groups of " << user << ":\n";
        vtr::Group parent{vtr::DefaultCtor{}};
        for (const vtr::Group& group : mine) {
            std::cout << "  " << group.name() << " (" << group.id() << ")"
                      << (group.joined() ? ", joined" : "") << "\n";
            if (group.id() != groups.getTenantId() && !parent) parent = group;
        }
        if (!parent) {
            std::cerr << "no group to create a group in\n";
            session.terminate();
            return 1;
        }

        // 2. A group below it, with a role; the creator is its first member.
        const std::string name = "Example team " + std::to_string(getpid());
        vtr::Group team = parent.createGroup(name, user, vtr::Visibility::Public);
        std::cout << "created " << team.name() << " (" << team.id() << ") in " << parent.name()
                  << "\n";
        const vtr::Role editors = team.createRole("editors");
        std::cout << "roles:";
        for (const vtr::Role& role : team.listRoles()) std::cout << " " << role.name();
        std::cout << "\nmembers:";
        for (const vtr::Member& member : team.listMembers()) std::cout << " " << member.name();
        std::cout << "\n";
        team.removeRole(editors.id());

        // 3. Renamed, then found by a search for the new name below the tenant's group.
        team.rename(name + " (renamed)");
        const vtr::GroupQueryResult found =
            groups.searchGroups(vtr::GroupFilter().setQuery("renamed").setCount(10), 0);
        std::cout << "search for \"renamed\": " << found.GroupsLoaded() << " group(s), "
                  << (found.containsGroup(team.id()) ? "ours among them" : "ours missing")
                  << "\n";
        if (!found.containsGroup(team.id())) status = 1;

        // 4. Removed again.
        const vtr::delegate::group::RemoveSuccess removed = team.remove();
        std::cout << "removed " << removed.name << " (" << removed.id << ")\n";

        // 5. What the user shares, what others share with the user, what the user published.
        vtr::ShareManager shares = session.shareManager();
        std::cout << "my shares: " << shares.listMyShares().getItemsSnapshot().size()
                  << " item(s); shared with me: "
                  << shares.listAvailableShares().getItemsSnapshot().size() << " item(s)\n";
        std::cout << "published: " << session.publishManager().getPublished().size()
                  << " item(s)\n";
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        status = 1;
    }
    session.terminate();
    return status;
}
