# Settings of the Windows cross build (mingw-w64, posix thread model).

# Every module and program carries its C and C++ runtime and the thread
# library: a runtime DLL missing under Wine or on a user's machine fails the
# load without a message.
add_link_options(-static)
set(ZLIB_USE_STATIC_LIBS ON)

# Unicode entry points of the Windows API, Windows 7 and later.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

# The build of the other word size beside this one (the presets' folders):
# the cross-process tests also run their peers from it, 32-bit beside 64-bit.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VEK_OTHER_WIN32_BUILD ${PROJECT_SOURCE_DIR}/build/win32-i686)
else()
  set(VEK_OTHER_WIN32_BUILD ${PROJECT_SOURCE_DIR}/build/win32-x64)
endif()

# Programs run under Wine find the platform DLL of the stage folder; a
# program of the other word size started by a test finds its own in the
# other build's stage (the loader passes over DLLs of the wrong machine).
# WINEPATH's ';' separator does not survive a CMake list, so the emulator is a
# small script written here.
file(WRITE ${CMAKE_BINARY_DIR}/run-under-wine.sh
     "#!/bin/sh\nWINEPATH='${VEK_STAGE_DIR};${VEK_OTHER_WIN32_BUILD}/stage' exec wine \"$@\"\n")
set(CMAKE_CROSSCOMPILING_EMULATOR /bin/sh ${CMAKE_BINARY_DIR}/run-under-wine.sh)

# Test folders that are Linux-only by nature:
#   member_service  the member service is a Linux program (cpp-httplib); the
#                   Windows tests talk to its Linux build (tests/win32)
#   integration     checks of the ELF symbol table and the Linux install tree
#   netul           drives VekNetUL over libcurl, with the name lookup
#                   interposed through the ELF dynamic symbol table (the
#                   WinHTTP module's tests are in tests/win32)
#   platform        the POSIX backend: hive files, flock, file modes, ELF
#                   notes (the Win32 backend's tests are tests/platform/win32)
set(VEK_LINUX_ONLY_TEST_DIRS member_service integration netul platform vekexp)
# Test folders not built for Windows yet: their support code (the
# member-service runner, the libcurl client of the test environment, child
# programs that poll descriptors or wait for processes, ELF version notes)
# has no Windows form so far.
set(VEK_WIN32_UNPORTED_TEST_DIRS )
list(APPEND VEK_LINUX_ONLY_TEST_DIRS ${VEK_WIN32_UNPORTED_TEST_DIRS})

# Test programs that change state that every process of the machine shares
# on Windows (on Linux each test process has hive files and a runtime folder
# of its own): the install folder's App Paths value in the real registry, and
# the named segments, mutexes and mappings of the common keys, which are
# machine-wide kernel objects there, as are the instance and client windows
# of those keys (a broadcast of one test would reach another test's client)
# and an instance's cache mark in the registry.
# The core tests start the library from the stage folder; the login tests
# have an install folder of their own and share the files of the stand-in
# login library in the user's data folder. Their tests take turns.
set(VEK_MACHINE_STATE_TEST_PROGRAMS
    catalogue_catalogue_fetch_test
    conditions_handlers_test
    core_host_test
    core_instance_test
    core_lifetime_test
    core_network_stop_test
    core_window_test
    faults_cache_valid_crash_test
    faults_corrupt_data_file_test
    faults_data_folder_fault_test
    faults_security_test
    flows_award_flow_test
    flows_login_signin_flow_test
    flows_privilege_flow_test
    flows_profile_track_score_test
    instance_shared_objects_test
    login_manager_test
    login_process_test
    login_service_test
    reliability_client_fault_test
    reliability_service_fault_test
    reliability_stress_test
    stores_catalogue_to_segment_test
    stores_dat_file_test
    stores_level_change_test
    stores_segment_test
    stores_store_logic_test
    stores_store_threads_test
    support_services_paths_test
    support_services_modules_test
    support_services_launch_test
    timers_test)
