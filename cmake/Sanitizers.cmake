if(VT_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(VT_SANITIZE STREQUAL "thread")
  # -O1 after the build type's level: a race shows as well, and the build is much quicker.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=thread)
elseif(NOT VT_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VT_SANITIZE must be empty, 'address' or 'thread'")
endif()

# A sanitizer's report needs functions, files and lines, not variables and types: line
# tables alone build faster and link smaller. Coming after the build type's -g, they win.
if(NOT VT_SANITIZE STREQUAL "")
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-gline-tables-only)
  else()
    add_compile_options(-g1)
  endif()
endif()

# libFuzzer builds: every library is instrumented for coverage here; the fuzz executables add
# the libFuzzer driver at link time (fuzz/CMakeLists.txt). Use with VT_SANITIZE=address.
if(VT_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VT_BUILD_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # -O1 after the build type's level, as is usual for fuzzing: the search goes as well, and the
  # build is quicker.
  add_compile_options(-fsanitize=fuzzer-no-link -O1)
endif()
