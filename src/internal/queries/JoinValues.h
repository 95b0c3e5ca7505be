#pragma once

#include <memory>
#include <string>

#include "internal/model/Filter.h"

namespace VTN {

class Container;

// One join of a query chain: list `containerToQuery` under `constraints` with one term
// key2:value for each object of the previous result (value being that object's key1 entry).
// When `containerForResults` is the very same container object as `containerToQuery`, the
// join's own result is delivered; otherwise the previous objects that found a partner are.
//
// A plain value: copying copies the texts and the filter and shares the two containers.
// Callers synchronise.
struct JoinValues {
    std::string key1;
    std::string key2;
    std::shared_ptr<Container> containerToQuery;
    std::shared_ptr<Container> containerForResults;
    Filter constraints;
};

}  // namespace VTN
