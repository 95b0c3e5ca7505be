# Precompiled headers: the standard library's, POCO's and GoogleTest's headers that most
# batches of a unity build include are parsed, and their templates made, once a build rather
# than once a batch. The lists hold what at least a quarter of the batches of their group
# include from outside the project. A file still includes what it uses: a build with
# VT_PRECOMPILE_HEADERS=OFF (or by one file at a time) needs it.
option(VT_PRECOMPILE_HEADERS "Precompile the common outside headers of the library and the tests" ON)

set(vt_library_headers
  <algorithm> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <cstdlib> <deque>
  <functional> <iostream> <iterator> <list> <map> <memory> <mutex> <optional> <ostream> <set>
  <sstream> <string> <thread> <unordered_set> <utility> <vector>
  <Poco/DOM/Document.h> <Poco/Net/Context.h> <Poco/Net/HTTPAuthenticationParams.h>
  <Poco/Net/HTTPClientSession.h> <Poco/Net/HTTPRequest.h> <Poco/Net/HTTPResponse.h>
  <Poco/Net/HTTPSClientSession.h> <Poco/Net/NetException.h> <Poco/SAX/LexicalHandler.h>)

set(vt_test_headers
  <gtest/gtest.h>
  <algorithm> <chrono> <condition_variable> <cstddef> <cstdint> <cstdio> <cstdlib> <deque>
  <filesystem> <fstream> <functional> <future> <list> <map> <memory> <mutex> <optional>
  <random> <string> <thread> <unordered_set> <utility> <vector>
  <Poco/DOM/Document.h> <Poco/Net/Context.h> <Poco/Net/HTTPAuthenticationParams.h>
  <Poco/Net/HTTPClientSession.h> <Poco/Net/HTTPRequest.h> <Poco/Net/HTTPResponse.h>
  <Poco/Net/HTTPSClientSession.h> <Poco/Net/NetException.h>)

# vt_precompile(<headers variable> <owner> <targets>...): the owner compiles the headers; the
# other targets use its result, so they must be compiled with the owner's flags and definitions
# (clang refuses a precompiled header made with others).
function(vt_precompile headers owner)
  if(NOT VT_PRECOMPILE_HEADERS)
    return()
  endif()
  target_precompile_headers(${owner} PRIVATE ${${headers}})
  foreach(target ${ARGN})
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endforeach()
endfunction()
