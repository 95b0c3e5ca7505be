# Precompiled headers: the standard library, POCO and GoogleTest headers that most sources of
# a target include are parsed once per target instead of once per source. A build through
# ccache keeps them off by default (ccache passes over sources that use one unless told to),
# so that objects still come from the cache; a build without a launcher, as CI's, has them on.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(vt_precompile_default OFF)
else()
  set(vt_precompile_default ON)
endif()
option(VT_PRECOMPILE_HEADERS "Precompile the common headers of each target" ${vt_precompile_default})

# The standard headers that most sources of the library, the local service and the tests include.
set(VT_PCH_STANDARD
  <algorithm> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <functional>
  <iostream> <map> <memory> <mutex> <optional> <set> <sstream> <stdexcept> <string> <thread>
  <unordered_map> <utility> <vector>)
# POCO's XML tree and HTTPS client, behind the readers, the transport and the local service.
set(VT_PCH_POCO_XML
  <Poco/AutoPtr.h> <Poco/DOM/DOMParser.h> <Poco/DOM/Document.h> <Poco/DOM/Element.h>
  <Poco/DOM/NodeList.h> <Poco/SAX/InputSource.h>)
set(VT_PCH_POCO_NET
  <Poco/Exception.h> <Poco/Net/Context.h> <Poco/Net/HTTPRequest.h> <Poco/Net/HTTPResponse.h>
  <Poco/Net/HTTPSClientSession.h> <Poco/Net/SocketAddress.h>)

# vt_precompile(<target> <header>...): the headers, precompiled for the target, when enabled.
function(vt_precompile target)
  if(VT_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# vt_precompile_like(<target> <from>): the target uses <from>'s precompiled headers, built
# once for both (the two share their compile options).
function(vt_precompile_like target from)
  if(VT_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()
