# vt_layer(<target> <folder> <dependencies>...)
# One static library per source folder; its .cpp files are picked up by glob so that a new
# class needs no edit here.
set(VT_EMPTY_SOURCE ${CMAKE_BINARY_DIR}/generated/empty_layer.cpp)
if(NOT EXISTS ${VT_EMPTY_SOURCE})
  # Written once: rewriting it at every configure would rebuild every empty layer.
  file(WRITE ${VT_EMPTY_SOURCE} "// A layer with no translation unit yet.\n")
endif()

function(vt_layer name folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    set(sources ${VT_EMPTY_SOURCE})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/nimb/src ${PROJECT_SOURCE_DIR}/src
    ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARGN} Threads::Threads)
endfunction()
