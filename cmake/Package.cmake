# What `cmake --install` puts in place for applications: the shared object with its SONAME,
# the public headers under include/vtr/, a CMake package (target vt_sdk::vt_sdk) and a
# pkg-config file. Both package files find everything relative to where they are installed,
# so a tree installed with --prefix anywhere works as it is.
include(CMakePackageConfigHelpers)

# The public headers are exactly those under include/vtr; the implementation and its private
# headers (implementations, adapters, the call-form machinery) stay under src/vtr. The package
# test compiles each installed header on its own, so a public header that includes a private
# one fails there.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vtr DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT vt_sdk FILES_MATCHING PATTERN "*.h")

install(TARGETS vt_sdk EXPORT vt_sdkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT vt_sdk NAMELINK_COMPONENT vt_sdk)

set(vt_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vt_sdk)
install(EXPORT vt_sdkTargets NAMESPACE vt_sdk:: DESTINATION ${vt_cmake_dir} COMPONENT vt_sdk)
configure_package_config_file(cmake/vt_sdkConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/vt_sdkConfig.cmake INSTALL_DESTINATION ${vt_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/vt_sdkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/vt_sdkConfig.cmake
  ${CMAKE_BINARY_DIR}/package/vt_sdkConfigVersion.cmake
  DESTINATION ${vt_cmake_dir} COMPONENT vt_sdk)

# pkg-config: the prefix is found from the file's own folder.
file(RELATIVE_PATH vt_pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" vt_pc_to_prefix ${vt_pc_to_prefix})
configure_file(cmake/vt_sdk.pc.in ${CMAKE_BINARY_DIR}/package/vt_sdk.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/vt_sdk.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT vt_sdk)
