# The package's upstream version: the project's version, and for a build from a git checkout the
# commit's depth in its history and its hash, 1.1.0+git<count>.<hash>. The count grows with every
# commit, so dpkg and apt sort a build of a later commit above every build of its ancestors and an
# installed package is upgraded. Outside git (an unpacked source archive) it is the project's
# version alone, which sorts below every git build of that version.
#
# Two ways in:
#   include(PackageVersion); package_version(<source-dir> <project-version> <rev>)
#     sets PACKAGE_UPSTREAM_VERSION, PACKAGE_COMMIT (empty outside git) and PACKAGE_DATE_EPOCH
#     (the commit's time, else SOURCE_DATE_EPOCH, else now) in the caller's scope.
#   cmake -DSOURCE_DIR=<dir> [-DREV=<rev>] -P cmake/PackageVersion.cmake
#     prints the upstream version of that commit, reading the project's version from the
#     commit's own CMakeLists.txt (without REV: of the checked-out commit, the project's version
#     from the tree); scripts/check-package compares them with dpkg.

# Runs git in the source tree; the output (stripped) or "" when git fails.
function(_package_git out source_dir)
  execute_process(
    COMMAND git -C ${source_dir} ${ARGN}
    OUTPUT_VARIABLE output
    RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT status EQUAL 0)
    set(output "")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

# Whether source_dir is the top of a git checkout: an archive unpacked inside some other
# repository must not take that repository's history for its own.
function(_package_in_git out source_dir)
  find_program(PACKAGE_GIT_PROGRAM git)
  set(result FALSE)
  if(PACKAGE_GIT_PROGRAM)
    _package_git(top ${source_dir} rev-parse --show-toplevel)
    if(top)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${source_dir}" source)
      if(top STREQUAL source)
        set(result TRUE)
      endif()
    endif()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(package_version source_dir project_version rev)
  set(version ${project_version})
  set(commit "")
  set(epoch "")
  _package_in_git(in_git ${source_dir})
  if(in_git)
    _package_git(count ${source_dir} rev-list --count ${rev})
    _package_git(commit ${source_dir} rev-parse --short=10 ${rev})
    _package_git(epoch ${source_dir} show -s --format=%ct ${rev})
    if(count AND commit)
      set(version ${project_version}+git${count}.${commit})
      _package_git(shallow ${source_dir} rev-parse --is-shallow-repository)
      if(shallow STREQUAL "true")
        message(WARNING "A shallow clone counts only the commits it fetched: version ${version} "
                        "sorts below builds from a full clone. Run `git fetch --unshallow`.")
      endif()
    else()
      set(commit "")
    endif()
  endif()
  if(NOT epoch)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
      set(epoch $ENV{SOURCE_DATE_EPOCH})
    else()
      string(TIMESTAMP epoch "%s" UTC)
    endif()
  endif()
  set(PACKAGE_UPSTREAM_VERSION ${version} PARENT_SCOPE)
  set(PACKAGE_COMMIT "${commit}" PARENT_SCOPE)
  set(PACKAGE_DATE_EPOCH ${epoch} PARENT_SCOPE)
endfunction()

# Formats a time given in seconds since 1970 (UTC), as string(TIMESTAMP) does with <format>.
function(package_format_time out epoch format)
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(had_saved FALSE)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(had_saved TRUE)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP text "${format}" UTC)
  if(had_saved)
    set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT SOURCE_DIR)
    message(
      FATAL_ERROR "usage: cmake -DSOURCE_DIR=<dir> [-DREV=<rev>] -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  # Without a commit: the checked-out one, with the project's version as the tree has it now,
  # as a build of the tree takes it.
  _package_in_git(in_git ${SOURCE_DIR})
  if(REV AND in_git)
    _package_git(lists ${SOURCE_DIR} show ${REV}:CMakeLists.txt)
  else()
    set(REV HEAD)
    file(READ ${SOURCE_DIR}/CMakeLists.txt lists)
  endif()
  if(NOT lists MATCHES "project\\([^)]*VERSION[ \t\r\n]+([0-9][0-9.]*)")
    message(FATAL_ERROR "no project version in ${REV}:CMakeLists.txt")
  endif()
  package_version(${SOURCE_DIR} ${CMAKE_MATCH_1} ${REV})
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${PACKAGE_UPSTREAM_VERSION})
endif()
