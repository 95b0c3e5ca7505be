#pragma once

#include <string>

namespace VTN {

// Delegate of a document session: the address the document is opened at. Does nothing by
// default.
class ItemDataEventProtocol {
public:
    virtual ~ItemDataEventProtocol() = default;

    virtual void onItemDataLoaded(std::string address) { (void)address; }
};

}  // namespace VTN
