# Helpers shared by the subsystem folders: one static library per folder, one test program per suite.

# The top of the source tree, also when the native core's project (native/) includes this file.
get_filename_component(QUILLET_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# quillet_include_root(out name folder [prefix]): a directory of the build holding one link, named
# like folder (under prefix when given: "tools/pinpad"), to folder itself. An include root made so
# reaches that one folder, by that one name.
function(quillet_include_root out name folder)
  get_filename_component(folder_name ${folder} NAME)
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  set(link_folder ${root})
  if(ARGC GREATER 3)
    set(link_folder ${root}/${ARGV3})
  endif()
  # Made anew at every configure: a link an earlier layout left would keep its old name reachable.
  # The removal takes the links, never what they point to.
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${link_folder})
  file(CREATE_LINK ${folder} ${link_folder}/${folder_name} SYMBOLIC)
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# quillet_library(name SOURCES... [DEPENDS libs...] [PREFIX folder])
# The library's code and its dependants see its own folder and, through DEPENDS, the folders of
# what it depends on, never a folder above it: an upward include does not compile. Includes keep
# naming the folder ("xml/xml_document.h"), so the include root of each library is a directory of
# the build holding one link, named like the folder, to the folder itself. A library of tools/
# names that top as PREFIX ("tools" gives "tools/pinpad/pad_mac.h"): tools/pinpad and src/pinpad
# share a name, and an include prefix reaches one folder only.
function(quillet_library name)
  cmake_parse_arguments(Q "" "PREFIX" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${Q_SOURCES})
  quillet_include_root(root ${name} ${CMAKE_CURRENT_SOURCE_DIR} ${Q_PREFIX})
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${Q_DEPENDS})
endfunction()

# The include root of the tests' own headers: they are named from the top ("tests/exchange/
# loopback.h"), since the tests' folders are named like the folders of src/ they test.
quillet_include_root(QUILLET_TESTS_INCLUDE quillet_tests ${QUILLET_SOURCE_ROOT}/tests)

# The ctest name of a test of this build: "x86.name" or "x64.name".
function(quillet_test_name out name)
  set(${out} ${QUILLET_ARCH}.${name} PARENT_SCOPE)
endfunction()

# The Wine prefix the test programs share, beside the build's own prefix (build/ARCH/wineprefix):
# the demo, the samples and the commands of ./quillet (register, passphrase, pinpad) use that
# one, and a test run changes nothing there, neither its registration nor its settings. Several
# programs run in it side by side on one display, so its windows stay managed (see wine-run).
set(QUILLET_TEST_PREFIX_ENVIRONMENT
  QUILLET_WINEPREFIX=${CMAKE_BINARY_DIR}/test-prefix QUILLET_WINEPREFIX_SHARED=1)

# quillet_test(name SOURCES... [DEPENDS libs...] [TIMEOUT s] [LOCKS names...] [PREFIX kind]):
# one GoogleTest program, one ctest test (named by quillet_test_name). Every Wine start costs time,
# so the whole program is a single ctest entry. Programs run in parallel in the tests' Wine
# prefix, build/ARCH/test-prefix, where the first test stores the tests' settings (the test
# passphrase, nothing pinned, the trace off) and every program only reads them. Programs that
# change machine state other programs read (those settings, the trace settings) run instead in a
# prefix of their kind, build/ARCH/KIND-prefix, made once per build tree, one program of the kind
# at a time (the lock KIND_prefix): whatever they set there reaches no program of the tests'
# prefix. Those that change state of the tests' prefix that no program reads while they run (the
# registration of the control) name it in LOCKS so they run one at a time. No test program runs
# in the build's own prefix. Each build has its own prefixes, so its locks are its own; what both
# builds share, the machine's (a fixed loopback port, such as the servers' default 9000), is
# named in MACHINE_LOCKS, which hold across the builds. More ENVIRONMENT for a test goes in with
# set_property(TEST ... APPEND PROPERTY ENVIRONMENT ...), which keeps its prefix.
function(quillet_test name)
  cmake_parse_arguments(Q "" "TIMEOUT;PREFIX" "SOURCES;DEPENDS;LOCKS;MACHINE_LOCKS" ${ARGN})
  add_executable(${name} ${Q_SOURCES})
  target_include_directories(${name} PRIVATE ${QUILLET_SOURCE_ROOT}/src ${QUILLET_TESTS_INCLUDE})
  target_link_libraries(${name} PRIVATE ${Q_DEPENDS} quillet_gtest_main)
  quillet_test_name(test ${name})
  add_test(NAME ${test} COMMAND ${name} --gtest_color=no)
  if(NOT Q_TIMEOUT)
    set(Q_TIMEOUT 300)
  endif()
  set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED wine.${QUILLET_ARCH} TIMEOUT ${Q_TIMEOUT})
  if(Q_PREFIX)
    list(APPEND Q_LOCKS ${Q_PREFIX}_prefix)
    # The programs of a kind run one after another, together longer than most single programs:
    # a cost above any program's own time has ctest start each as soon as its turn comes, not
    # after every longer program has started.
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT QUILLET_WINEPREFIX=${CMAKE_BINARY_DIR}/${Q_PREFIX}-prefix COST 1000)
  else()
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${QUILLET_TEST_PREFIX_ENVIRONMENT}")
  endif()
  if(Q_LOCKS)
    list(TRANSFORM Q_LOCKS PREPEND ${QUILLET_ARCH}.)
  endif()
  list(TRANSFORM Q_MACHINE_LOCKS PREPEND machine.)
  list(APPEND Q_LOCKS ${Q_MACHINE_LOCKS})
  if(Q_LOCKS)
    set_tests_properties(${test} PROPERTIES RESOURCE_LOCK "${Q_LOCKS}")
  endif()
endfunction()
