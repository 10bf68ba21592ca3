# The service reply fuzz target of the network subsystem.
if(TARGET vekexplogin_static)
  add_executable(fuzz_net_reply fuzz_net_reply.cc)
  target_link_libraries(fuzz_net_reply PRIVATE vekexplogin_static)
  target_compile_options(fuzz_net_reply PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_net_reply PRIVATE -fsanitize=fuzzer)
  vek_target_defaults(fuzz_net_reply)
  set_target_properties(fuzz_net_reply PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endif()

# The library's request signing against the member service's, on the same
# texts.
if(TARGET vekexplogin_static AND TARGET member_service_core)
  add_executable(fuzz_net_signing fuzz_net_signing.cc)
  target_link_libraries(fuzz_net_signing PRIVATE vekexplogin_static member_service_core)
  target_compile_options(fuzz_net_signing PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_net_signing PRIVATE -fsanitize=fuzzer)
  vek_target_defaults(fuzz_net_signing)
  set_target_properties(fuzz_net_signing PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endif()
