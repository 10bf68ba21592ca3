# Fails when a file of src/ outside src/platform/ reaches the operating system
# itself (a POSIX or Linux header, the file-stream or file-system headers, or
# a direct call of the environment, file, process or module functions), so
# that every such dependence stays behind the platform layer. A file named
# *_win32.cc is the Windows half of a piece that CMake chooses per system (as
# support/md5_digest_win32.cc beside md5_digest_openssl.cc) and is not
# checked: it is built only where that system's services are the point.
#   cmake -DSRC=<repo>/src -P os_use_check.cmake
file(GLOB_RECURSE sources ${SRC}/*.cc ${SRC}/*.h)
set(header_pattern
    "#[ \t]*include[ \t]*<((unistd|fcntl|dlfcn|dirent|pthread|poll|signal|spawn|pwd|termios|netdb|syslog|windows)\\.h|(sys|netinet|arpa|linux)/[^>]*|filesystem|fstream|csignal)>")
set(call_pattern
    "(^|[^A-Za-z0-9_.>])(std::)?(getenv|secure_getenv|setenv|unsetenv|putenv|fopen|freopen|popen|system|dlopen|fork|execv|execvp|posix_spawn)[ \t]*\\(")
set(found "")
foreach(source IN LISTS sources)
  if(source MATCHES "/src/platform/" OR source MATCHES "_win32\\.cc$")
    continue()
  endif()
  file(READ ${source} text)
  string(REGEX MATCHALL "${header_pattern}" headers "${text}")
  string(REGEX MATCHALL "${call_pattern}" calls "${text}")
  foreach(hit IN LISTS headers calls)
    file(RELATIVE_PATH relative ${SRC} ${source})
    string(STRIP "${hit}" hit)
    string(APPEND found "\n  src/${relative}: ${hit}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "operating-system use outside src/platform/:${found}")
endif()
