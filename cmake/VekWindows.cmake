# Settings of the Windows cross build (mingw-w64, posix thread model).

# Every module and program carries its C and C++ runtime and the thread
# library: a runtime DLL missing under Wine or on a user's machine fails the
# load without a message.
add_link_options(-static)
set(ZLIB_USE_STATIC_LIBS ON)

# Unicode entry points of the Windows API, Windows 7 and later.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

# Programs run under Wine find the platform DLL of the stage folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env "WINEPATH=${VEK_STAGE_DIR}" wine)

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
set(VEK_WIN32_UNPORTED_TEST_DIRS catalogue instance flows_login flows_award core login expdata
                                 support_services stores timers)
list(APPEND VEK_LINUX_ONLY_TEST_DIRS ${VEK_WIN32_UNPORTED_TEST_DIRS})

# Test programs that write the install folder's App Paths value into the
# real registry, which on Windows every process shares (on Linux each test
# process has hive files of its own); their tests take turns.
# Also the programs that start an instance of a common product key or sign
# it in: its window, segments and client windows are objects of the whole
# session there, and the cache mark is in the registry.
set(VEK_MACHINE_STATE_TEST_PROGRAMS
    conditions_handlers_test
    faults_cache_valid_crash_test
    faults_corrupt_data_file_test
    faults_data_folder_fault_test
    faults_security_test
    reliability_client_fault_test
    reliability_service_fault_test
    reliability_stress_test)
