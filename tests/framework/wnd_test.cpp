// CWnd's dispatch: a window object that ends itself while it handles a message is left alone.
#include "framework/wnd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace quillet {
namespace {

constexpr UINT kEndYourself = WM_APP + 7;
// Its handler sends kEndYourself to its own window, so the object ends one level further in.
constexpr UINT kEndYourselfInside = WM_APP + 8;
constexpr unsigned char kFreedFill = 0xDD;

enum class Ending {
  kDestroysItsWindow,  // DestroyWindow; PostNcDestroy deletes the object, as NotifyWindow does
  kDeletesItself,      // delete this while the window is still up; the destructor destroys it
};

// A window object whose memory is never given back: deleting it fills its bytes with
// kFreedFill and keeps them, so a test can see whether anything wrote into the object after it
// was deleted. Heap memory given back would be another object's by then.
class SelfEndingWnd : public CWnd {
  QUILLET_DECLARE_MESSAGE_MAP()

 public:
  explicit SelfEndingWnd(Ending ending) : ending_(ending) {}

  static void* operator new(size_t size) {
    kept().push_back(std::make_unique<unsigned char[]>(size));
    lastSize() = size;
    return kept().back().get();
  }
  static void operator delete(void* object, size_t size) {
    std::memset(object, kFreedFill, size);
    ++deletions();
  }

  // The bytes of the last object made, written to or not since it was deleted.
  static std::vector<unsigned char> LastBytes() {
    const unsigned char* bytes = kept().back().get();
    return std::vector<unsigned char>(bytes, bytes + lastSize());
  }
  static int& deletions() {
    static int count = 0;
    return count;
  }
  static void Forget() {
    kept().clear();
    deletions() = 0;
  }

  HWND Create() {
    const std::string windowClass = RegisterWndClass(0);
    if (windowClass.empty()) return nullptr;
    if (!CreateEx(0, windowClass.c_str(), nullptr, 0, 1, 1, 1, 1, nullptr, nullptr)) return nullptr;
    return m_hWnd;
  }

 protected:
  LRESULT OnEndYourself(WPARAM, LPARAM) {
    if (ending_ == Ending::kDestroysItsWindow) {
      DestroyWindow();  // this object is deleted on the way
    } else {
      delete this;
    }
    return 1;
  }
  LRESULT OnEndYourselfInside(WPARAM, LPARAM) { return SendMessage(kEndYourself) + 1; }
  void PostNcDestroy() override {
    if (ending_ == Ending::kDestroysItsWindow) delete this;
  }

 private:
  static std::vector<std::unique_ptr<unsigned char[]>>& kept() {
    static std::vector<std::unique_ptr<unsigned char[]>> blocks;
    return blocks;
  }
  static size_t& lastSize() {
    static size_t size = 0;
    return size;
  }

  Ending ending_;
};

QUILLET_BEGIN_MESSAGE_MAP(SelfEndingWnd, CWnd)
  QUILLET_ON_MESSAGE(kEndYourself, SelfEndingWnd::OnEndYourself),
  QUILLET_ON_MESSAGE(kEndYourselfInside, SelfEndingWnd::OnEndYourselfInside),
QUILLET_END_MESSAGE_MAP()

// The offsets of the bytes that are no longer kFreedFill, as text; empty when there are none.
std::string WrittenOffsets(const std::vector<unsigned char>& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == kFreedFill) continue;
    if (!text.empty()) text += ' ';
    text += std::to_string(i);
  }
  return text;
}

struct EndingCase {
  const char* name;
  Ending ending;
  UINT message;
  bool posted;  // posted and dispatched from the queue, as the worker's messages come
  LRESULT result;
  friend std::ostream& operator<<(std::ostream& os, const EndingCase& c) { return os << c.name; }
};

class CWndSelfEnding : public ::testing::TestWithParam<EndingCase> {
 protected:
  void TearDown() override { SelfEndingWnd::Forget(); }
};

TEST_P(CWndSelfEnding, NothingWritesIntoTheObjectOnceItIsDeleted) {
  const EndingCase& c = GetParam();
  auto* window = new SelfEndingWnd(c.ending);
  const HWND hwnd = window->Create();
  ASSERT_NE(hwnd, nullptr) << "the window could not be made, error " << GetLastError();

  LRESULT result = 0;
  if (c.posted) {
    ASSERT_TRUE(::PostMessageA(hwnd, c.message, 0, 0));
    MSG msg;
    while (::PeekMessageA(&msg, hwnd, c.message, c.message, PM_REMOVE)) {
      result = ::DispatchMessageA(&msg);
    }
  } else {
    result = ::SendMessageA(hwnd, c.message, 0, 0);
  }

  EXPECT_EQ(result, c.result) << "the handler's own result comes back";
  EXPECT_FALSE(::IsWindow(hwnd)) << "the window went with its object";
  EXPECT_EQ(SelfEndingWnd::deletions(), 1) << "the object was deleted once";
  EXPECT_EQ(WrittenOffsets(SelfEndingWnd::LastBytes()), "")
      << "offsets of the object written after it was deleted";
}

INSTANTIATE_TEST_SUITE_P(
    CWnd, CWndSelfEnding,
    ::testing::Values(
        EndingCase{"DestroysItsWindowInASentMessage", Ending::kDestroysItsWindow, kEndYourself,
                   false, 1},
        EndingCase{"DestroysItsWindowInAPostedMessage", Ending::kDestroysItsWindow, kEndYourself,
                   true, 1},
        EndingCase{"DestroysItsWindowOneMessageInside", Ending::kDestroysItsWindow,
                   kEndYourselfInside, true, 2},
        EndingCase{"DeletesItselfInASentMessage", Ending::kDeletesItself, kEndYourself, false, 1},
        EndingCase{"DeletesItselfOneMessageInside", Ending::kDeletesItself, kEndYourselfInside,
                   false, 2}),
    [](const ::testing::TestParamInfo<EndingCase>& test) { return test.param.name; });

}  // namespace
}  // namespace quillet
