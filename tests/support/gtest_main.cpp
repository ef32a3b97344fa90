// Entry point of every test program: OLE on the main thread, then GoogleTest.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (FAILED(OleInitialize(nullptr))) {
    fprintf(stderr, "OleInitialize failed\n");
    return 1;
  }
  int result = RUN_ALL_TESTS();
  OleUninitialize();
  return result;
}
