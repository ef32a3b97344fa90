# Fails unless cmake/VersionHeader.cmake names the build as it should: the release number alone for
# a clean work tree at the tag v<VERSION>, and otherwise an untagged build from its commit (with
# local changes, when tracked files differ from it) or from an unknown one. It builds a small
# repository of its own in WORK_DIR and makes the header of each state there.
#
#   cmake -DQUILLET_SOURCE_DIR=<top of the source tree> -DGIT=<git> -DWORK_DIR=<empty folder> -P build_text.cmake

set(script "${QUILLET_SOURCE_DIR}/cmake/VersionHeader.cmake")
set(repo "${WORK_DIR}/tree")
set(header "${WORK_DIR}/quillet_version.h")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${repo}")

function(git)
  execute_process(COMMAND "${GIT}" -c user.name=Quillet -c user.email=build@quillet.invalid
                          -c commit.gpgsign=false -c tag.gpgsign=false ${ARGN}
    WORKING_DIRECTORY "${repo}" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE error)
  if(failed)
    message(FATAL_ERROR "git ${ARGN}: ${error}")
  endif()
endfunction()

function(short_commit out)
  execute_process(COMMAND "${GIT}" rev-parse --short HEAD WORKING_DIRECTORY "${repo}"
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} "${commit}" PARENT_SCOPE)
endfunction()

set(failures "")
# expect_build(WHAT GIT_PROGRAM TEXT): the header made now names TEXT as the build text.
function(expect_build what git_program expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${repo} -DOUTPUT=${header}
                          -DGIT=${git_program} -P ${script}
    RESULT_VARIABLE failed ERROR_VARIABLE error)
  if(failed)
    string(APPEND failures "\n  ${what}: the header was not made: ${error}")
  else()
    file(STRINGS "${header}" line REGEX "^#define QUILLET_BUILD_TEXT ")
    if(NOT line STREQUAL "#define QUILLET_BUILD_TEXT \"${expected}\"")
      string(APPEND failures "\n  ${what}: wanted \"${expected}\", got: ${line}")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

file(WRITE "${repo}/VERSION" "3.1.0\n")
file(WRITE "${repo}/README.md" "This is Quillet 3.1.0.\n")
# Not yet a repository: the folder lies inside the one this test was built from, which does not
# speak for it.
expect_build("sources that are not a work tree of their own" "${GIT}" "3.1.0, untagged build from an unknown commit")
git(init --quiet)
git(add VERSION README.md)
git(commit --quiet -m first)
short_commit(first)
expect_build("without git" "" "3.1.0, untagged build from an unknown commit")
expect_build("a commit without a tag" "${GIT}" "3.1.0, untagged build from commit ${first}")
git(tag v3.0.0)
git(tag -a -m other release-3.1.0)
expect_build("a commit with other tags" "${GIT}" "3.1.0, untagged build from commit ${first}")
git(tag v3.1.0)
expect_build("the release's tag" "${GIT}" "3.1.0")
file(WRITE "${repo}/notes.txt" "not part of the tree\n")
expect_build("the release's tag and a file git does not track" "${GIT}" "3.1.0")
file(APPEND "${repo}/README.md" "A line more.\n")
expect_build("the release's tag and a changed file" "${GIT}" "3.1.0, untagged build from commit ${first} with local changes")
git(add README.md)
expect_build("the release's tag and a staged change" "${GIT}" "3.1.0, untagged build from commit ${first} with local changes")
git(commit --quiet -m second)
short_commit(second)
expect_build("a commit after the release's tag" "${GIT}" "3.1.0, untagged build from commit ${second}")
file(WRITE "${repo}/VERSION" "3.1.1\n")
git(commit --quiet -am next)
git(tag -a -m release v3.1.1)
expect_build("an annotated tag of the next release" "${GIT}" "3.1.1")

# The numbers beside the text.
file(STRINGS "${header}" numbers REGEX "^#define QUILLET_(VERSION_(MAJOR|MINOR|PATCH|TEXT)|FILE_VERSION_TEXT) ")
set(wanted "#define QUILLET_VERSION_MAJOR 3;#define QUILLET_VERSION_MINOR 1;#define QUILLET_VERSION_PATCH 1;#define QUILLET_VERSION_TEXT \"3.1.1\";#define QUILLET_FILE_VERSION_TEXT \"3.1.1.0\"")
if(NOT numbers STREQUAL wanted)
  string(APPEND failures "\n  the numbers of 3.1.1: ${numbers}")
endif()

# A VERSION that is not three numbers stops the build rather than stamping something else.
foreach(bad "3.1" "3.1.0-beta" "3.70000.0" "")
  file(WRITE "${repo}/VERSION" "${bad}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${repo} -DOUTPUT=${header} -DGIT=${GIT}
                          -P ${script}
    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  if(NOT failed)
    string(APPEND failures "\n  VERSION \"${bad}\" was taken")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "the build text is wrong:${failures}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "the build text names tagged releases and untagged builds as they are")
