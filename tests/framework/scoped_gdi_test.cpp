// The GDI holders: selections undone at the end of their scope, window DCs and paint DCs.
#include "framework/scoped_gdi.h"

#include <gtest/gtest.h>

#include "framework/scoped_handle.h"

namespace quillet {
namespace {

TEST(ScopedSelectObject, SelectsForItsScopeAndSelectsTheOldObjectBack) {
  ScopedMemoryDc dc(CreateCompatibleDC(nullptr));
  ASSERT_TRUE(dc);
  ScopedGdiObject bitmap(CreateCompatibleBitmap(dc.get(), 4, 4));
  ScopedGdiObject pen(CreatePen(PS_SOLID, 1, RGB(1, 2, 3)));
  ASSERT_TRUE(bitmap && pen);
  const HGDIOBJ originalBitmap = GetCurrentObject(dc.get(), OBJ_BITMAP);
  const HGDIOBJ originalPen = GetCurrentObject(dc.get(), OBJ_PEN);
  {
    ScopedSelectObject selectedBitmap(dc.get(), bitmap.get());
    ScopedSelectObject selectedPen(dc.get(), pen.get());
    EXPECT_TRUE(selectedBitmap && selectedPen);
    EXPECT_EQ(selectedBitmap.get(), originalBitmap) << "get is what the selection replaced";
    EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BITMAP), bitmap.get());
    EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_PEN), pen.get());
  }
  EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BITMAP), originalBitmap);
  EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_PEN), originalPen);

  ScopedSelectObject early(dc.get(), pen.get());
  early.reset();
  EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_PEN), originalPen) << "reset selects back at once";
  EXPECT_FALSE(early);
}

TEST(ScopedSelectObject, ANullObjectOrDcSelectsNothing) {
  ScopedMemoryDc dc(CreateCompatibleDC(nullptr));
  ScopedGdiObject pen(CreatePen(PS_SOLID, 1, RGB(1, 2, 3)));
  const HGDIOBJ originalPen = GetCurrentObject(dc.get(), OBJ_PEN);
  {
    ScopedSelectObject none(dc.get(), nullptr);
    EXPECT_FALSE(none) << "no object";
    ScopedSelectObject nowhere(nullptr, pen.get());
    EXPECT_FALSE(nowhere) << "no DC";
    EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_PEN), originalPen);
  }
  EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_PEN), originalPen);
}

// A window that paints through ScopedPaintDc and remembers what it saw.
struct PaintedWindow {
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) return DefWindowProcW(window, message, wParam, lParam);
    ScopedPaintDc paint(window);
    sawDc = paint.valid();
    painted = paint.paint().rcPaint;
    return 0;
  }
  static inline bool sawDc = false;
  static inline RECT painted = {};
};

TEST(ScopedPaintDc, PaintsWhatWasInvalidAndLeavesNothingToPaint) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = &PaintedWindow::Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QuilletPaintDcTest";
  RegisterClassW(&wc);
  ScopedWindow window(CreateWindowExW(0, wc.lpszClassName, nullptr, WS_POPUP | WS_VISIBLE, 0, 0,
                                      40, 30, nullptr, nullptr, wc.hInstance, nullptr));
  ASSERT_TRUE(window);
  UpdateWindow(window.get());
  const RECT part = {5, 6, 15, 16};
  InvalidateRect(window.get(), &part, FALSE);
  PaintedWindow::sawDc = false;
  UpdateWindow(window.get());
  EXPECT_TRUE(PaintedWindow::sawDc);
  EXPECT_TRUE(EqualRect(&PaintedWindow::painted, &part)) << "rcPaint is the invalid part";
  EXPECT_FALSE(GetUpdateRect(window.get(), nullptr, FALSE)) << "nothing is left to paint";
}

// Whether dc still clips to part, as a paint DC does until its paint ends.
bool ClipsTo(HDC dc, const RECT& part) {
  RECT box = {};
  return GetClipBox(dc, &box) != ERROR && EqualRect(&box, &part);
}

TEST(ScopedPaintDc, MovingHandsThePaintOnAndResetEndsIt) {
  ScopedWindow window(CreateWindowExW(0, L"Static", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 40, 30,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
  ASSERT_TRUE(window);
  UpdateWindow(window.get());
  const RECT part = {5, 6, 15, 16};
  InvalidateRect(window.get(), &part, FALSE);

  ScopedPaintDc target;
  EXPECT_FALSE(target) << "a default holder has no paint";
  HDC dc = nullptr;
  {
    ScopedPaintDc paint(window.get());
    ASSERT_TRUE(paint);
    dc = paint.get();
    ASSERT_TRUE(ClipsTo(dc, part)) << "the paint DC clips to what needs paint";
    ScopedPaintDc moved(std::move(paint));
    EXPECT_FALSE(paint) << "moved out";
    EXPECT_EQ(moved.get(), dc);
    EXPECT_TRUE(EqualRect(&moved.paint().rcPaint, &part)) << "the PAINTSTRUCT moves with it";
    target = std::move(moved);
    EXPECT_FALSE(moved) << "moved out by assignment";
  }
  EXPECT_EQ(target.get(), dc);
  EXPECT_TRUE(ClipsTo(dc, part)) << "the holders moved out of did not end the paint";
  target.reset();
  EXPECT_FALSE(target);
  EXPECT_FALSE(ClipsTo(dc, part)) << "reset ended the paint";
}

TEST(ScopedWindowDc, GivesTheWindowsDcBackAndMovesItsOwnership) {
  ScopedWindow window(CreateWindowExW(0, L"Static", nullptr, WS_POPUP, 0, 0, 20, 20, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr));
  ASSERT_TRUE(window);
  ScopedWindowDc client(window.get());
  ASSERT_TRUE(client);
  EXPECT_EQ(WindowFromDC(client.get()), window.get());
  ScopedWindowDc moved(std::move(client));
  EXPECT_FALSE(client) << "moved out";
  EXPECT_TRUE(moved);
  moved.reset();
  EXPECT_FALSE(moved);

  ScopedWindowDc whole = ScopedWindowDc::WholeWindow(window.get());
  ASSERT_TRUE(whole);
  EXPECT_EQ(WindowFromDC(whole.get()), window.get());
}

}  // namespace
}  // namespace quillet
