# Makes quillet_version.h from VERSION and the state of the work tree:
#
#   cmake -DSOURCE_DIR=<top of the source tree> -DOUTPUT=<header> [-DGIT=<git program>] -P this
#
# The build runs this every time, so that the build text follows commits, tags and edits without
# configuring again; the header is rewritten only when its text changes, so nothing is compiled
# again for a build whose text stayed the same.
#
# The build text is the release number alone for a tagged release: HEAD carries the tag
# v<VERSION> and no tracked file differs from it. Anything else says that it is not one, and from
# which commit it was built: "3.1.0, untagged build from commit 1a2b3c4", with " with local
# changes" when the work tree differs from that commit, and "from an unknown commit" when the
# sources are not a git work tree of their own (an unpacked archive) or git is not there.

include(${CMAKE_CURRENT_LIST_DIR}/QuilletVersion.cmake)
quillet_read_version("${SOURCE_DIR}" QUILLET_VERSION_MAJOR QUILLET_VERSION_MINOR QUILLET_VERSION_PATCH)
set(QUILLET_VERSION_TEXT "${QUILLET_VERSION_MAJOR}.${QUILLET_VERSION_MINOR}.${QUILLET_VERSION_PATCH}")

# git in the source tree; its output, or empty when it failed.
function(git_output out)
  execute_process(COMMAND "${GIT}" ${ARGN} WORKING_DIRECTORY "${SOURCE_DIR}"
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    set(output "")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

set(commit "")
if(GIT)
  # Only a work tree whose top is this source tree speaks for it: an archive unpacked inside
  # some other repository is not that repository's commit.
  git_output(top rev-parse --show-toplevel)
  if(top)
    get_filename_component(top "${top}" REALPATH)
    get_filename_component(source "${SOURCE_DIR}" REALPATH)
    if(top STREQUAL source)
      git_output(commit rev-parse --short HEAD)
    endif()
  endif()
endif()

if(NOT commit)
  set(QUILLET_BUILD_TEXT "${QUILLET_VERSION_TEXT}, untagged build from an unknown commit")
else()
  # --no-optional-locks: a build reads the work tree and never writes to the repository.
  git_output(changes --no-optional-locks status --porcelain --untracked-files=no)
  git_output(tag describe --tags --exact-match --match "v${QUILLET_VERSION_TEXT}" HEAD)
  if(tag STREQUAL "v${QUILLET_VERSION_TEXT}" AND NOT changes)
    set(QUILLET_BUILD_TEXT "${QUILLET_VERSION_TEXT}")
  elseif(changes)
    set(QUILLET_BUILD_TEXT "${QUILLET_VERSION_TEXT}, untagged build from commit ${commit} with local changes")
  else()
    set(QUILLET_BUILD_TEXT "${QUILLET_VERSION_TEXT}, untagged build from commit ${commit}")
  endif()
endif()

file(READ "${CMAKE_CURRENT_LIST_DIR}/quillet_version.h.in" template)
string(CONFIGURE "${template}" header @ONLY)
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL header)
  file(WRITE "${OUTPUT}" "${header}")
endif()
