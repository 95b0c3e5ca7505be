#pragma once

#include <ostream>
#include <string>

#include "vtr/Export.h"
#include "vtr/Filter.h"
#include "vtr/delegate/Error.h"

namespace vtr::delegate {

// The error of a failed query, search or join. A failed load carries the filter it was
// made with; a join that failed on its own (a key missing from the result it joins) carries
// none. Printed as an Error, followed by `, filter="<filter>"` when it carries one.
struct VTR_EXPORT QueryError : Error {
    QueryError() = default;
    QueryError(unsigned int errorCode, std::string&& reason, std::string&& message);
    QueryError(Filter&& filter, unsigned int errorCode, std::string&& reason,
               std::string&& message);

    bool hasFilter() const { return hasFilter_; }
    // Precondition: hasFilter(); throws std::logic_error otherwise.
    const Filter& getFilter() const;

    bool hasFilter_ = false;
    Filter filter;
};

VTR_EXPORT std::ostream& operator<<(std::ostream& out, const QueryError& error);

}  // namespace vtr::delegate
