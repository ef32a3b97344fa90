# Fails when a file under src/ or tools/ includes a path that climbs out of a folder with "..".
# The compiler finds such an include relative to the including file, so it reaches folders the
# library's own include paths leave out and the probes beside this script never see it.
#
#   cmake -DQUILLET_SOURCE_DIR=<the top of the source tree> -P no_relative_includes.cmake

if(NOT IS_DIRECTORY "${QUILLET_SOURCE_DIR}/src")
  message(FATAL_ERROR "no_relative_includes: QUILLET_SOURCE_DIR must be the top of the source tree")
endif()

# "../ui/processing_dialog.h" and "framework/../ui/processing_dialog.h" alike.
set(climbing_include "^[ \t]*#[ \t]*include[ \t]*[<\"]([^\">]*/)?\\.\\./")
set(found "")
foreach(folder src tools)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${QUILLET_SOURCE_DIR}"
    "${QUILLET_SOURCE_DIR}/${folder}/*")
  foreach(file IN LISTS files)
    if(NOT file MATCHES "\\.(h|hh|hpp|inl|c|cc|cpp|cxx|rc|idl)$")
      continue()
    endif()
    file(STRINGS "${QUILLET_SOURCE_DIR}/${file}" lines REGEX "${climbing_include}")
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      string(APPEND found "\n  ${file}: ${line}")
    endforeach()
  endforeach()
endforeach()

if(found)
  message(FATAL_ERROR "includes that climb out of their folder; name the header from its "
    "library's folder instead (\"ui/processing_dialog.h\"):${found}")
endif()
message(STATUS "no include under src/ or tools/ climbs out of its folder")
