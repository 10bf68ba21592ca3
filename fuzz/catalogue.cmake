# The catalogue readers, the embedded-text reader against the JSON library,
# and the condition evaluator.
if(TARGET vekexplogin_static)
  foreach(target IN ITEMS fuzz_catalogue_readers fuzz_conditions fuzz_embedded_json)
    add_executable(${target} ${target}.cc)
    target_link_libraries(${target} PRIVATE vekexplogin_static)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/catalogue)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    vek_target_defaults(${target})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endforeach()
endif()
