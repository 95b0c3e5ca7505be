#pragma once

namespace vt::testing {

// Some cases check state the library keeps for the life of its process: the challenge it
// cached for a host, the relaxed TLS mode of the host a caller set. They hold only in a
// process where no earlier case has run. Under ctest every case has a process of its own;
// when a whole test binary runs, such a case starts with
//
//     if (vt::testing::rerunInFreshProcess()) return;
//
// and, when earlier cases ran in this process, is run again in a new process of this binary
// filtered to it (its output goes to this one's), and passes or fails with it.
//
// Returns false, having done nothing, when the case is the first to run in this process.
bool rerunInFreshProcess();

}  // namespace vt::testing
