# Common compile settings and the version stamp for every target of the project.

# vek_target_defaults(<target>): warnings as errors, hidden symbols by default.
function(vek_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# The 52-byte fixed file information of the project version, as an ELF note
# named "VEK" of type 1 in the section .note.vek.version.
math(EXPR VEK_VERSION_MS "(${PROJECT_VERSION_MAJOR} << 16) | ${PROJECT_VERSION_MINOR}")
math(EXPR VEK_VERSION_LS "(${PROJECT_VERSION_PATCH} << 16) | ${PROJECT_VERSION_TWEAK}")
set(VEK_VERSION_NOTE_SOURCE ${CMAKE_BINARY_DIR}/generated/vek_version_note.c)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vek_version_note.c.in ${VEK_VERSION_NOTE_SOURCE} @ONLY)

# vek_stamp_version(<target>): the target carries the project version note.
function(vek_stamp_version target)
  target_sources(${target} PRIVATE ${VEK_VERSION_NOTE_SOURCE})
endfunction()
