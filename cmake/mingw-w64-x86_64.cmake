# Cross build for 64-bit Windows with Debian's MinGW-w64 (POSIX thread model,
# for std::thread and std::mutex). Used by `scripts/build --windows`.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KEELORY_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KEELORY_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KEELORY_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KEELORY_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KEELORY_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The test programs run under Wine (ctest in the build folder).
find_program(KEELORY_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(KEELORY_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${KEELORY_WINE}")
endif()
