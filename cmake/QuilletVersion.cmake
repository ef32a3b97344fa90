# The release number of the source tree, read from VERSION at its top, the only place it is written.
#
# quillet_read_version(SOURCE_DIR MAJOR MINOR PATCH): sets the three variables named, or stops with
# a message when VERSION is not three numbers joined by dots ("3.1.0"), each small enough for the
# 16-bit fields of a Windows version resource.
function(quillet_read_version source_dir major minor patch)
  set(file "${source_dir}/VERSION")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} is missing: it holds the release number, e.g. 3.1.0")
  endif()
  file(READ "${file}" text)
  string(STRIP "${text}" text)
  if(NOT text MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "${file} holds '${text}', not a release number such as 3.1.0")
  endif()
  foreach(n 1 2 3)
    if(CMAKE_MATCH_${n} GREATER 65535)
      message(FATAL_ERROR "${file}: ${CMAKE_MATCH_${n}} does not fit a version resource (at most 65535)")
    endif()
  endforeach()
  # "03" is 3: the resource holds numbers, and the texts are made from them.
  math(EXPR value "${CMAKE_MATCH_1}")
  set(${major} ${value} PARENT_SCOPE)
  math(EXPR value "${CMAKE_MATCH_2}")
  set(${minor} ${value} PARENT_SCOPE)
  math(EXPR value "${CMAKE_MATCH_3}")
  set(${patch} ${value} PARENT_SCOPE)
endfunction()
