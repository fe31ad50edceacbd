# Debian's hardening flags, as dpkg-buildflags gives them to a package built with hardening=+all:
# fortified libc calls, the stack protector, format-string checks, relocations made read-only
# (relro) and bound at start (bindnow); executables are position-independent by the compiler's
# default. Every build takes them, not only the package's, so the suites test the code the package
# ships. The build type keeps its own optimisation and debug flags, and file prefix maps are left
# out (tests find their data by source path). Sanitizer and fuzz builds go without them:
# fortified calls are checked by libc rather than by the sanitizers.
option(HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)

# The flags of one dpkg-buildflags variable, less what the build type or a test decides.
function(_hardening_flags out variable)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${DPKG_BUILDFLAGS_PROGRAM} --get ${variable}
    OUTPUT_VARIABLE flags
    RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${variable} failed")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*|f(file|debug|macro)-prefix-map=.*)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

# The Windows linker makes programs position-independent with ASLR and DEP by default; the ELF
# flags of dpkg-buildflags do not apply there.
if(HARDENING
   AND NOT SANITIZE
   AND NOT FUZZ
   AND NOT WIN32)
  find_program(DPKG_BUILDFLAGS_PROGRAM dpkg-buildflags)
  if(NOT DPKG_BUILDFLAGS_PROGRAM)
    message(FATAL_ERROR "HARDENING needs dpkg-buildflags (package dpkg-dev); "
                        "scripts/install-deps installs it, or configure with -DHARDENING=OFF")
  endif()
  _hardening_flags(hardening_cppflags CPPFLAGS)
  _hardening_flags(hardening_cflags CFLAGS)
  _hardening_flags(hardening_cxxflags CXXFLAGS)
  _hardening_flags(hardening_ldflags LDFLAGS)
  # _FORTIFY_SOURCE works only when optimising and warns at -O0.
  set(fortify_regex "^-D_FORTIFY_SOURCE=")
  set(fortify ${hardening_cppflags})
  list(FILTER fortify INCLUDE REGEX ${fortify_regex})
  list(FILTER hardening_cppflags EXCLUDE REGEX ${fortify_regex})
  target_compile_options(
    project_options
    INTERFACE ${hardening_cppflags} "$<$<NOT:$<CONFIG:Debug>>:${fortify}>"
              "$<$<COMPILE_LANGUAGE:C>:${hardening_cflags}>"
              "$<$<COMPILE_LANGUAGE:CXX>:${hardening_cxxflags}>")
  target_link_options(project_options INTERFACE ${hardening_ldflags})
endif()
