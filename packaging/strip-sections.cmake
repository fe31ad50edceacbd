# Run by CPack on the staged files before it builds the package: removes from every ELF file the
# sections that Debian's packaging removes besides the symbols (the compilers' names in .comment,
# and .note), as dh_strip does; lintian notes them otherwise.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND ${CPACK_PACKAGE_STRIP} --remove-section=.comment --remove-section=.note
                            "${file}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${CPACK_PACKAGE_STRIP} failed on ${file}")
    endif()
  endif()
endforeach()
