# The 814 request text of the timer handlers (a text any client window of
# the user may send).
if(TARGET vekexplogin_static)
  add_executable(fuzz_award_text fuzz_award_text.cc)
  target_link_libraries(fuzz_award_text PRIVATE vekexplogin_static)
  target_compile_options(fuzz_award_text PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_award_text PRIVATE -fsanitize=fuzzer)
  vek_target_defaults(fuzz_award_text)
  set_target_properties(fuzz_award_text PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endif()
