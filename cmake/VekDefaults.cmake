# Common compile settings and the version stamp for every target of the project.

# vek_target_defaults(<target>): warnings as errors, hidden symbols by default.
function(vek_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# Shared objects are linked with every symbol resolved, except in the fuzz
# build: clang leaves its sanitizer runtimes out of shared objects.
if(VEK_BUILD_FUZZ)
  set(VEK_NO_UNDEFINED "")
else()
  set(VEK_NO_UNDEFINED "-Wl,--no-undefined")
endif()

# The 52-byte fixed file information of the project version, as an ELF note
# named "VEK" of type 1 in the section .note.vek.version.
math(EXPR VEK_VERSION_MS "(${PROJECT_VERSION_MAJOR} << 16) | ${PROJECT_VERSION_MINOR}")
math(EXPR VEK_VERSION_LS "(${PROJECT_VERSION_PATCH} << 16) | ${PROJECT_VERSION_TWEAK}")
# File type 1 for programs, 2 for libraries, as in version resources.
set(VEK_VERSION_FILE_TYPE 1)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vek_version_note.c.in
               ${CMAKE_BINARY_DIR}/generated/vek_version_note_app.c @ONLY)
set(VEK_VERSION_FILE_TYPE 2)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vek_version_note.c.in
               ${CMAKE_BINARY_DIR}/generated/vek_version_note_dll.c @ONLY)

# vek_stamp_version(<target>): the target carries the project version: the
# ELF note on Linux, a VERSIONINFO resource on Windows.
set(VEK_VERSION_RC_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/vek_version.rc.in)
function(vek_stamp_version target)
  get_target_property(type ${target} TYPE)
  if(WIN32)
    if(type STREQUAL "EXECUTABLE")
      set(VEK_RC_FILE_TYPE VFT_APP)
    else()
      set(VEK_RC_FILE_TYPE VFT_DLL)
    endif()
    set(VEK_RC_FILE_NAME "$<TARGET_FILE_NAME:${target}>")
    set(rc ${CMAKE_BINARY_DIR}/generated/version_${target}.rc)
    configure_file(${VEK_VERSION_RC_TEMPLATE} ${rc}.in @ONLY)
    file(GENERATE OUTPUT ${rc} INPUT ${rc}.in)
    target_sources(${target} PRIVATE ${rc})
  elseif(type STREQUAL "EXECUTABLE")
    target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated/vek_version_note_app.c)
  else()
    target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated/vek_version_note_dll.c)
  endif()
endfunction()

# vek_versioned_library(<target>): a library that hosts link gets the versioned
# file name and SONAME of the project version, e.g. libX.so.1.0.0.1 with the
# SONAME libX.so.1 (a new major version is a new binary interface), beside
# the link libX.so for builds. The sibling modules are loaded by file name
# and keep theirs.
function(vek_versioned_library target)
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION}
                                             SOVERSION ${PROJECT_VERSION_MAJOR})
endfunction()
