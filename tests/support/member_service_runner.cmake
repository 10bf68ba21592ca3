# The member-service runner of the test support library (included by
# tests/support/CMakeLists.txt).
if(TARGET member-service)
  target_sources(vek_test_support PRIVATE ${CMAKE_CURRENT_LIST_DIR}/member_service_runner.cc)
  target_compile_definitions(vek_test_support PRIVATE
                             VEK_MEMBER_SERVICE_PATH="$<TARGET_FILE:member-service>")
  add_dependencies(vek_test_support member-service)
  # The broker that runs this service for the tests of a Windows build.
  add_executable(member-service-broker ${CMAKE_CURRENT_LIST_DIR}/member_service_broker.cc)
  target_link_libraries(member-service-broker PRIVATE Threads::Threads)
  vek_target_defaults(member-service-broker)
  set_target_properties(member-service-broker PROPERTIES
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testprogs)
elseif(WIN32)
  # The Linux build's member service, run by its broker: a ctest fixture that
  # every test of this build requires (vek_add_test) starts the broker, and
  # the runner finds its port in the fixture's folder, named by drive Z:
  # (Wine shows the Linux file system as Z:).
  set(VEK_LINUX_MEMBER_SERVICE "${PROJECT_SOURCE_DIR}/build/default/stage/bin/member-service"
      CACHE FILEPATH "The member service of a Linux build, run for the Windows tests")
  set(VEK_LINUX_MEMBER_SERVICE_BROKER
      "${PROJECT_SOURCE_DIR}/build/default/testprogs/member-service-broker"
      CACHE FILEPATH "The member-service broker of a Linux build, run for the Windows tests")
  set(broker_folder ${CMAKE_BINARY_DIR}/member-service-broker)
  target_sources(vek_test_support PRIVATE ${CMAKE_CURRENT_LIST_DIR}/member_service_runner_win32.cc)
  target_compile_definitions(vek_test_support PRIVATE
                             VEK_MEMBER_SERVICE_PATH="${VEK_LINUX_MEMBER_SERVICE}"
                             VEK_MEMBER_SERVICE_BROKER_PORT_FILE="Z:${broker_folder}/port")
  target_link_libraries(vek_test_support PUBLIC ws2_32)
  add_test(NAME member_service_broker_start
           COMMAND ${VEK_LINUX_MEMBER_SERVICE_BROKER} start ${VEK_LINUX_MEMBER_SERVICE}
                   ${broker_folder})
  add_test(NAME member_service_broker_stop
           COMMAND ${VEK_LINUX_MEMBER_SERVICE_BROKER} stop ${broker_folder})
  set_tests_properties(member_service_broker_start PROPERTIES
                       FIXTURES_SETUP vek_member_service_broker)
  set_tests_properties(member_service_broker_stop PROPERTIES
                       FIXTURES_CLEANUP vek_member_service_broker)
endif()
