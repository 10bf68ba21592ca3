# What host developers get from `cmake --install` beside the install folder's
# modules: the public headers in include/tolvid, the CMake package
# (find_package(tolvid)) in lib/cmake/tolvid and the pkg-config file
# lib/pkgconfig/tolvid.pc. The libraries stay flat in the install folder.
include(CMakePackageConfigHelpers)

set(VEK_PACKAGE_DIR lib/cmake/tolvid)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tolvid DESTINATION include
        FILES_MATCHING PATTERN "*.h")
install(EXPORT tolvidTargets NAMESPACE tolvid:: DESTINATION ${VEK_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tolvidConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/generated/tolvidConfig.cmake
                              INSTALL_DESTINATION ${VEK_PACKAGE_DIR})
# A host built against 1.x runs against any later 1.x (one SONAME).
write_basic_package_version_file(${CMAKE_BINARY_DIR}/generated/tolvidConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/generated/tolvidConfig.cmake
              ${CMAKE_BINARY_DIR}/generated/tolvidConfigVersion.cmake
        DESTINATION ${VEK_PACKAGE_DIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/tolvid.pc.in ${CMAKE_BINARY_DIR}/generated/tolvid.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/generated/tolvid.pc DESTINATION lib/pkgconfig)
