# What both cross toolchains share: the compilers of QUILLET_TRIPLET (set by the including file,
# with CMAKE_SYSTEM_PROCESSOR), posix threads, and the target's own root for libraries and headers.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER   ${QUILLET_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLET_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  ${QUILLET_TRIPLET}-windres)
set(QUILLET_WIDL       ${QUILLET_TRIPLET}-widl)

set(CMAKE_FIND_ROOT_PATH /usr/${QUILLET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
