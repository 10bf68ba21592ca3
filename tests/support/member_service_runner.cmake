# The member-service runner of the test support library (included by
# tests/support/CMakeLists.txt).
if(TARGET member-service)
  target_sources(vek_test_support PRIVATE ${CMAKE_CURRENT_LIST_DIR}/member_service_runner.cc)
  target_compile_definitions(vek_test_support PRIVATE
                             VEK_MEMBER_SERVICE_PATH="$<TARGET_FILE:member-service>")
  add_dependencies(vek_test_support member-service)
endif()
