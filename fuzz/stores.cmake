# The data-file loader of the stores.
if(TARGET vekexplogin_static)
  add_executable(fuzz_dat_archive fuzz_dat_archive.cc fuzz_scratch.cc)
  target_link_libraries(fuzz_dat_archive PRIVATE vekexplogin_static)
  target_compile_options(fuzz_dat_archive PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_dat_archive PRIVATE -fsanitize=fuzzer)
  vek_target_defaults(fuzz_dat_archive)
  set_target_properties(fuzz_dat_archive PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endif()

# The decoders of the public segment reader.
add_executable(fuzz_segment_decode fuzz_segment_decode.cc)
target_include_directories(fuzz_segment_decode PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_compile_options(fuzz_segment_decode PRIVATE -fsanitize=fuzzer)
target_link_options(fuzz_segment_decode PRIVATE -fsanitize=fuzzer)
vek_target_defaults(fuzz_segment_decode)
set_target_properties(fuzz_segment_decode PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
