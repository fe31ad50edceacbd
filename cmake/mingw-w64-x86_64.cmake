# Cross-build for 64-bit Windows with Debian's MinGW-w64 compilers (the POSIX thread model, which
# std::thread and std::mutex need). scripts/windows-deps builds every library the programs link
# into one prefix and passes it as HARVESTER_WINDOWS_PREFIX; the project's own build gets it from
# scripts/windows-build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-gcc-ranlib-posix CACHE FILEPATH "")

# Kept in the cache, so that a later run of cmake (one that ninja starts) keeps it.
if(NOT HARVESTER_WINDOWS_PREFIX AND DEFINED ENV{HARVESTER_WINDOWS_PREFIX})
  set(HARVESTER_WINDOWS_PREFIX $ENV{HARVESTER_WINDOWS_PREFIX}
      CACHE PATH "The prefix of the Windows libraries (scripts/windows-deps)")
endif()
# The try_compile projects of a configure step see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HARVESTER_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${HARVESTER_WINDOWS_PREFIX})
set(CMAKE_PREFIX_PATH ${HARVESTER_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's tools (moc, rcc, uic) are the build machine's, Debian's of the same version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# pkg-config reads the prefix's .pc files only, never the build machine's.
if(HARVESTER_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} ${HARVESTER_WINDOWS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
