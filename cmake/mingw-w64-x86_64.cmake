# Cross-build for 64-bit Windows with Debian's MinGW-w64 (posix thread model, which
# std::mutex and std::call_once need). The C and C++ runtimes are linked in statically so
# the DLL imports only system DLLs: a Windows machine has no libstdc++-6.dll.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VYR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VYR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VYR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VYR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VYR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(VYR_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${VYR_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${VYR_STATIC_RUNTIME}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${VYR_STATIC_RUNTIME}")
