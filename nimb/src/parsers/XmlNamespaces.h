#pragma once

#include <string>

#include "ServiceContract.h"

namespace NIMB {

// Namespace URIs that readers compare byte for byte where a reply is matched by namespace
// rather than by prefix. The service's own two come from the contract shared with the service.
namespace XmlNamespaces {
inline const std::string ATOM = "http://www.w3.org/2005/Atom";
inline const std::string OS = "http://a9.com/-/spec/opensearch/1.1/";
inline const std::string DC = ServiceContract::kDirectoryNamespace;
inline const std::string NI = ServiceContract::kNoIndexNamespace;
}  // namespace XmlNamespaces

}  // namespace NIMB
