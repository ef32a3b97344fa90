// ScopedObject and the handle holders: ownership, empty values and the thread's last-error value.
#include "framework/scoped_handle.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/scoped_com.h"
#include "framework/scoped_crypt.h"
#include "framework/scoped_gdi.h"
#include "framework/scoped_socket.h"

namespace quillet {
namespace {

// A value no call of this program sets, so a test can tell it survived.
constexpr DWORD kSentinel = 0x20001234;

// Handles are small integers here; Close records them and, like a failing close call, sets
// the thread's last-error value to something else.
struct FakeTraits {
  using Handle = int;
  static Handle Empty() { return 0; }
  static bool IsValid(Handle h) { return h != 0 && h != -1; }
  static void Close(Handle h) {
    closed.push_back(h);
    SetLastError(ERROR_INVALID_HANDLE);
  }
  static inline std::vector<int> closed;
};
using ScopedFake = ScopedObject<FakeTraits>;

class ScopedObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { FakeTraits::closed.clear(); }
  static const std::vector<int>& Closed() { return FakeTraits::closed; }
};

TEST_F(ScopedObjectTest, ClosesWhatItHoldsOnceAndKeepsTheLastError) {
  {
    ScopedFake held(7);
    EXPECT_TRUE(held.valid());
    EXPECT_TRUE(static_cast<bool>(held));
    EXPECT_EQ(held.get(), 7);
    SetLastError(kSentinel);
  }
  EXPECT_EQ(Closed(), std::vector<int>{7}) << "closed once, at the end of its scope";
  EXPECT_EQ(GetLastError(), kSentinel) << "a close that failed did not change the last error";
}

TEST_F(ScopedObjectTest, ResetPutReleaseAndMoveEachCloseOnlyWhatTheyGiveUp) {
  struct Case {
    const char* what;
    std::function<void(ScopedFake&)> step;
    std::vector<int> closed;
    int heldAfter;
  } cases[] = {
      {"reset to another", [](ScopedFake& h) { h.reset(8); }, {7}, 8},
      {"reset to nothing", [](ScopedFake& h) { h.reset(); }, {7}, 0},
      {"put, then the callee writes", [](ScopedFake& h) { *h.put() = 9; }, {7}, 9},
      {"release", [](ScopedFake& h) { EXPECT_EQ(h.release(), 7); }, {}, 0},
      {"moved out",
       [](ScopedFake& h) {
         ScopedFake other(std::move(h));
         EXPECT_EQ(other.release(), 7);
       },
       {}, 0},
      {"moved over", [](ScopedFake& h) { h = ScopedFake(5); }, {7}, 5},
  };
  for (const Case& c : cases) {
    FakeTraits::closed.clear();
    ScopedFake held(7);
    SetLastError(kSentinel);
    c.step(held);
    EXPECT_EQ(Closed(), c.closed) << c.what;
    EXPECT_EQ(held.get(), c.heldAfter) << c.what;
    EXPECT_EQ(GetLastError(), kSentinel) << c.what << ": the last error survived";
    held.release();
  }
}

TEST_F(ScopedObjectTest, EitherEmptyValueIsNothingToClose) {
  for (int empty : {0, -1}) {
    {
      ScopedFake held(empty);
      EXPECT_FALSE(held.valid()) << empty;
      EXPECT_FALSE(static_cast<bool>(held)) << empty;
      held.reset(3);
      held.release();
    }
    EXPECT_TRUE(Closed().empty()) << empty << " was never closed";
  }
}

// Every kind of holder, with both of its empty values where it has two.
TEST(ScopedHolders, NullAndInvalidBothCountAsEmpty) {
  EXPECT_FALSE(ScopedHandle().valid());
  EXPECT_FALSE(ScopedHandle(nullptr).valid());
  EXPECT_FALSE(ScopedHandle(INVALID_HANDLE_VALUE).valid()) << "INVALID_HANDLE_VALUE is empty";
  EXPECT_FALSE(ScopedSocket().valid());
  EXPECT_FALSE(ScopedSocket(INVALID_SOCKET).valid());
  EXPECT_FALSE(ScopedSocket(0).valid());
  EXPECT_FALSE(ScopedRegKey().valid());
  EXPECT_FALSE(ScopedWindow().valid());
  EXPECT_FALSE(ScopedGdiObject().valid());
  EXPECT_FALSE(ScopedMemoryDc().valid());
  EXPECT_FALSE(ScopedLocalMem<char>().valid());
  EXPECT_FALSE(ScopedCoMem<wchar_t>().valid());
  EXPECT_FALSE(ScopedBstr().valid());
  EXPECT_FALSE(ScopedCryptProvider().valid());
  EXPECT_FALSE(ScopedCryptKey().valid());
  EXPECT_FALSE(ScopedCryptHash().valid());
  EXPECT_FALSE(ScopedVariant().valid());
  EXPECT_FALSE(ScopedWindowDc().valid());
}

class WinsockSession {
 public:
  WinsockSession() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 0), &data) == 0;
  }
  ~WinsockSession() {
    if (started_) WSACleanup();
  }
  bool started() const { return started_; }

 private:
  bool started_ = false;
};

// Makes one real resource, hands it to a holder and lets the holder close it.
struct RealKind {
  const char* what;
  std::function<bool()> makeAndClose;  // false when the resource could not be made
};

template <typename Holder>
bool CloseInHolder(Holder holder) {
  if (!holder) return false;
  SetLastError(kSentinel);
  holder.reset();
  return true;
}

TEST(ScopedHolders, ClosingARealHandleKeepsTheLastError) {
  WinsockSession winsock;
  ASSERT_TRUE(winsock.started());
  const RealKind kinds[] = {
      {"event",
       [] { return CloseInHolder(ScopedHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr))); }},
      {"socket",
       [] { return CloseInHolder(ScopedSocket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP))); }},
      {"registry key",
       [] {
         ScopedRegKey key;
         if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.put()) !=
             ERROR_SUCCESS)
           return false;
         return CloseInHolder(std::move(key));
       }},
      {"window",
       [] {
         return CloseInHolder(ScopedWindow(CreateWindowExW(0, L"Static", nullptr, WS_POPUP, 0, 0, 1,
                                                           1, nullptr, nullptr, nullptr, nullptr)));
       }},
      {"brush", [] { return CloseInHolder(ScopedGdiObject(CreateSolidBrush(RGB(1, 2, 3)))); }},
      {"memory DC", [] { return CloseInHolder(ScopedMemoryDc(CreateCompatibleDC(nullptr))); }},
      {"local memory",
       [] {
         return CloseInHolder(ScopedLocalMem<char>(static_cast<char*>(LocalAlloc(LMEM_FIXED, 8))));
       }},
      {"task memory",
       [] { return CloseInHolder(ScopedCoMem<char>(static_cast<char*>(CoTaskMemAlloc(8)))); }},
      {"BSTR", [] { return CloseInHolder(ScopedBstr(L"text")); }},
      {"crypt provider",
       [] {
         ScopedCryptProvider provider;
         if (!CryptAcquireContextW(provider.put(), nullptr, nullptr, PROV_RSA_FULL,
                                   CRYPT_VERIFYCONTEXT))
           return false;
         return CloseInHolder(std::move(provider));
       }},
      {"window DC",
       [] {
         ScopedWindowDc dc(GetDesktopWindow());
         if (!dc) return false;
         SetLastError(kSentinel);
         dc.reset();
         return true;
       }},
      {"variant",
       [] {
         ScopedVariant value(std::string("text"));
         SetLastError(kSentinel);
         value.reset();
         return true;
       }},
  };
  for (const RealKind& kind : kinds) {
    ASSERT_TRUE(kind.makeAndClose()) << kind.what << ": made";
    EXPECT_EQ(GetLastError(), kSentinel) << kind.what;
  }
}

// A window of our own for the holders that need one.
ScopedWindow MakePopup() {
  return ScopedWindow(CreateWindowExW(0, L"Static", nullptr, WS_POPUP, 0, 0, 20, 20, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr));
}

// Each case sets the last error to kSentinel and then lets a holder close something whose close
// call sets the last error itself, most of them by failing.
TEST(ScopedHolders, AFailedCloseStillKeepsTheLastError) {
  WinsockSession winsock;
  ASSERT_TRUE(winsock.started());
  const struct {
    const char* what;
    std::function<void()> closeFailing;
  } cases[] = {
      {"CloseHandle failed inside the holder",
       [] {
         // Far beyond any handle this process holds.
         ScopedHandle bogus(reinterpret_cast<HANDLE>(0x7FFFFFF0));
         SetLastError(kSentinel);
       }},
      {"closesocket failed inside the holder",
       [] {
         ScopedSocket bogus(static_cast<SOCKET>(0x7FFFFFF0));
         SetLastError(kSentinel);
       }},
      {"SelectObject failed inside the selection: its DC went first",
       [] {
         const HDC dc = CreateCompatibleDC(nullptr);
         ScopedGdiObject pen(CreatePen(PS_SOLID, 1, RGB(1, 2, 3)));
         ScopedSelectObject selected(dc, pen.get());
         ASSERT_TRUE(selected);
         DeleteDC(dc);
         SetLastError(kSentinel);
       }},
      {"EndPaint set the last error inside the paint DC: its window went first",
       [] {
         ScopedWindow window = MakePopup();
         ScopedPaintDc paint(window.get());
         ASSERT_TRUE(paint);
         window.reset();
         SetLastError(kSentinel);
       }},
      {"ReleaseDC failed inside the window DC: what it held was no DC",
       [] {
         ScopedWindow window = MakePopup();
         ScopedGdiObject pen(CreatePen(PS_SOLID, 1, RGB(1, 2, 3)));
         ScopedWindowDc notADc(window.get(), static_cast<HDC>(pen.get()));
         SetLastError(kSentinel);
       }},
  };
  for (const auto& c : cases) {
    c.closeFailing();
    EXPECT_EQ(GetLastError(), kSentinel) << c.what;
  }
}

}  // namespace
}  // namespace quillet
