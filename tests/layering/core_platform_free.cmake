# Fails when a file of src/core reaches past the C++ standard library and the core's own headers:
# a Windows header (windows.h, winsock2.h, wincrypt.h, ...), any other C or system header, a
# header of another library, or a platform conditional. The core is built natively as well, so
# what it includes must exist on every platform and mean the same there.
#
#   cmake -DQUILLET_SOURCE_DIR=<the top of the source tree> -P core_platform_free.cmake

if(NOT IS_DIRECTORY "${QUILLET_SOURCE_DIR}/src/core")
  message(FATAL_ERROR "core_platform_free: QUILLET_SOURCE_DIR must be the top of the source tree")
endif()

file(GLOB files LIST_DIRECTORIES false RELATIVE "${QUILLET_SOURCE_DIR}"
  "${QUILLET_SOURCE_DIR}/src/core/*")
set(found "")
set(checked 0)
foreach(file IN LISTS files)
  if(NOT file MATCHES "\\.(h|cpp)$")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS "${QUILLET_SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line MATCHES "^#[ \t]*include[ \t]*(.*)$")
      set(target "${CMAKE_MATCH_1}")
      # <string>, <cstdint>: the standard library's names have no dot and no folder.
      if(target MATCHES "^<[a-z_]+>$")
        continue()
      endif()
      if(target MATCHES "^\"core/[a-z_]+\\.h\"$")
        continue()
      endif()
      string(APPEND found "\n  ${file}: ${line}")
    elseif(line MATCHES "WIN32|WIN64|_WINDOWS|__MINGW|_MSC_VER|WINAPI")
      string(APPEND found "\n  ${file}: ${line}")
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "core_platform_free: no source or header found in src/core")
endif()
if(found)
  message(FATAL_ERROR "src/core includes only the C++ standard library and its own headers, "
    "and has no platform conditionals:${found}")
endif()
message(STATUS "the ${checked} files of src/core include only the standard library and the core")
