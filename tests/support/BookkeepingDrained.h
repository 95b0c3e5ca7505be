#pragma once

namespace VTN {
class VantrelInternal;
}  // namespace VTN

// Checks a session's own bookkeeping (`VantrelInternal::bookkeepingCounts`) once every request
// it made is answered and every pushed change applied: each table kept per request is empty,
// and each of the others stays within what bounds it. Waits, within the suite's generous
// bound, for the scheduler's threads to end after their reports (the report comes first), and
// fails naming every table that did not drain. Call it where the session is quiet: nothing
// asked and not answered, no push port still delivering.
//
// A session whose push ports never tell it its own changes (no port listens) keeps, for each
// cached item, the requests still waiting to come back, up to a bound: `NeverComeBack` holds
// it to that bound rather than to none.
enum class OwnChanges { ComeBack, NeverComeBack };
void expectBookkeepingDrained(VTN::VantrelInternal& hub, OwnChanges own = OwnChanges::ComeBack);
