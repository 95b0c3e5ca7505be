#pragma once

namespace vtr {

// Selects the constructor of an empty public handle, which converts to false:
//
//     vtr::Object none{vtr::DefaultCtor{}};
//
// Success records take it too, as the same empty value their default constructor makes.
struct DefaultCtor {};

}  // namespace vtr
