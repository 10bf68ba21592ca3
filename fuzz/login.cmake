# The login service window's request handling, over the stand-in login
# library of the build.
if(TARGET vekexplogin_static AND TARGET veklogin)
  add_executable(fuzz_login_request ${CMAKE_CURRENT_LIST_DIR}/fuzz_login_request.cc
                                    ${CMAKE_CURRENT_LIST_DIR}/fuzz_scratch.cc)
  target_link_libraries(fuzz_login_request PRIVATE vekexplogin_static)
  target_compile_definitions(fuzz_login_request PRIVATE VEK_STAGE_DIR="${VEK_STAGE_DIR}")
  target_compile_options(fuzz_login_request PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_login_request PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz_login_request veklogin)
  vek_target_defaults(fuzz_login_request)
  set_target_properties(fuzz_login_request PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endif()
