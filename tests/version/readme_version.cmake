# Fails unless README.md's build line, "This is Quillet 3.1.0.", names the release number that
# VERSION holds.
#
#   cmake -DQUILLET_SOURCE_DIR=<top of the source tree> -P readme_version.cmake

include("${QUILLET_SOURCE_DIR}/cmake/QuilletVersion.cmake")
quillet_read_version("${QUILLET_SOURCE_DIR}" major minor patch)
set(version "${major}.${minor}.${patch}")

file(STRINGS "${QUILLET_SOURCE_DIR}/README.md" lines REGEX "^This is Quillet ")
if(NOT lines)
  message(FATAL_ERROR "README.md has no build line; write \"This is Quillet ${version}.\" near its top")
endif()
list(LENGTH lines count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "README.md has ${count} build lines, one is enough: ${lines}")
endif()
if(NOT lines STREQUAL "This is Quillet ${version}.")
  message(FATAL_ERROR "README.md says \"${lines}\", VERSION ${version}: write \"This is Quillet ${version}.\"")
endif()
message(STATUS "README.md names Quillet ${version}, as VERSION does")
