#pragma once

namespace VTN {

// Visibility of a group or of a member inside one: 1 is public, and every other value counts as
// private, so a value the caller made up is never taken for public.
using Visibility = int;

}  // namespace VTN
