# The Windows build's programs run under Wine on the build machine: ctest's suites and
# gtest_discover_tests' listing of them go through build-windows/wine-run, which gives Wine a
# prefix of the build's own (made on first use), finds the DLLs in the dependency prefix and the
# compiler's folders, and Qt's plugins in the prefix.
find_program(WINE_PROGRAM wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(NOT WINE_PROGRAM)
  message(STATUS "Wine (wine64) not found: the Windows suites cannot run here")
  return()
endif()
set(wine_prefix ${CMAKE_BINARY_DIR}/wine)
set(wine_path
    "${HARVESTER_WINDOWS_PREFIX}/bin;/usr/lib/gcc/x86_64-w64-mingw32/12-posix;/usr/x86_64-w64-mingw32/lib"
)
configure_file(
  ${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY FILE_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
