# Cross toolchain: 32-bit Windows modules and programs from Linux with mingw-w64 (posix threads).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUILLET_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain.cmake)
