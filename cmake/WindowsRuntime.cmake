# The Windows programs with what they load beside them: the DLLs of the libraries (Qt's, the
# prefix's, the compiler's runtime) and Qt's platform and style plugins, so that the folder of
# each program runs as it is, on Windows or under Wine. `windows_runtime` gathers them after the
# programs are built.
set(windows_programs harvester make-katalog katalog-harvest katalog-export harvester-start)
set(windows_dll_folders ${HARVESTER_WINDOWS_PREFIX}/bin /usr/lib/gcc/x86_64-w64-mingw32/12-posix
                        /usr/x86_64-w64-mingw32/lib)
set(gather_script ${CMAKE_CURRENT_BINARY_DIR}/gather_runtime.cmake)
file(
  WRITE ${gather_script}
  [=[
cmake_policy(SET CMP0057 NEW)
# Copies every DLL that a program and its plugins need, found in the folders given, beside it,
# following each DLL's own imports; the system's own DLLs are not in those folders and are left
# to Windows. (file(GET_RUNTIME_DEPENDENCIES) folds the names to lower case, which a Linux file
# system does not find.)
set(plugins platforms/qwindows.dll platforms/qoffscreen.dll styles/qwindowsvistastyle.dll)
get_filename_component(target_dir ${PROGRAM} DIRECTORY)
string(REPLACE "|" ";" FOLDERS "${FOLDERS}")
set(pending ${PROGRAM})
foreach(plugin IN LISTS plugins)
  get_filename_component(folder ${plugin} DIRECTORY)
  file(COPY ${PLUGIN_DIR}/${plugin} DESTINATION ${target_dir}/${folder})
  list(APPEND pending ${PLUGIN_DIR}/${plugin})
endforeach()
set(seen)
while(pending)
  list(POP_FRONT pending file)
  execute_process(COMMAND x86_64-w64-mingw32-objdump -p ${file} OUTPUT_VARIABLE imports
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "DLL Name: [^\n]+" names "${imports}")
  foreach(entry IN LISTS names)
    string(REGEX REPLACE "^DLL Name: " "" name "${entry}")
    string(STRIP "${name}" name)
    if(name IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${name})
    foreach(folder IN LISTS FOLDERS)
      if(EXISTS ${folder}/${name})
        file(COPY ${folder}/${name} DESTINATION ${target_dir})
        list(APPEND pending ${folder}/${name})
        break()
      endif()
    endforeach()
  endforeach()
endwhile()
]=])
# A list in a command's argument would split it: the folders go as one text, split again there.
string(REPLACE ";" "|" folders_argument "${windows_dll_folders}")
set(gather_commands)
foreach(program IN LISTS windows_programs)
  list(APPEND gather_commands COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}>
       -DPLUGIN_DIR=${HARVESTER_WINDOWS_PREFIX}/plugins "-DFOLDERS=${folders_argument}" -P
       ${gather_script})
endforeach()
add_custom_target(
  windows_runtime ALL
  ${gather_commands}
  DEPENDS ${windows_programs}
  VERBATIM)
