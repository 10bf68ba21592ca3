# libFuzzer targets for the parsers of the local member service (queries and
# form bodies, signature tokens, the deployment-settings file, the user table
# and Cookie lookup, the catalogue list files, the per-user state). They link
# the service's core library, which the fuzz preset builds with clang and the
# fuzzer's coverage instrumentation. Run one with e.g.
# `fuzz_ms_query corpus/ fuzz/seeds/fuzz_ms_query -max_total_time=60`.
set(VEK_MS_FUZZ_TARGETS fuzz_ms_query fuzz_ms_signature fuzz_ms_deploy fuzz_ms_users
                        fuzz_ms_catalogue fuzz_ms_state)
foreach(target IN LISTS VEK_MS_FUZZ_TARGETS)
  add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cc
                           ${CMAKE_CURRENT_LIST_DIR}/fuzz_scratch.cc)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(${target} PRIVATE member_service_core)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  vek_target_defaults(${target})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endforeach()
