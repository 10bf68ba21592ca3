# fuzz_window_frame: the window message frame parser. The parser is internal
# to libvekplatform (hidden symbols), so its source is built in.
add_executable(fuzz_window_frame ${CMAKE_CURRENT_LIST_DIR}/fuzz_window_frame.cc
                                 ${PROJECT_SOURCE_DIR}/src/platform/message_frame_reader.cc)
target_include_directories(fuzz_window_frame PRIVATE ${PROJECT_SOURCE_DIR}/src
                                                     ${PROJECT_SOURCE_DIR}/include)
target_compile_options(fuzz_window_frame PRIVATE -fsanitize=fuzzer)
target_link_options(fuzz_window_frame PRIVATE -fsanitize=fuzzer)
vek_target_defaults(fuzz_window_frame)
set_target_properties(fuzz_window_frame PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)

# fuzz_command_line: the command-line splitter and its quoting, through the
# library's exported functions.
add_executable(fuzz_command_line ${CMAKE_CURRENT_LIST_DIR}/fuzz_command_line.cc)
target_link_libraries(fuzz_command_line PRIVATE vekplatform)
target_compile_options(fuzz_command_line PRIVATE -fsanitize=fuzzer)
target_link_options(fuzz_command_line PRIVATE -fsanitize=fuzzer)
vek_target_defaults(fuzz_command_line)
set_target_properties(fuzz_command_line PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
