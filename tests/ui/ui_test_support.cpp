// What the operator-interface tests share: a host window, pixel buffers, threads, queue draining.
#include "ui_test_support.h"

#include <cstdio>

namespace quillet::uitest {
namespace {

// Gives the tests real windows, threads and readable pixels. A HostWindow stores its own address
// in its window during WM_NCCREATE, and Proc uses it to answer WM_GETFONT and to record messages
// until WM_NCDESTROY clears it. A PixelBuffer selects a DIB section into a memory DC, so what is
// drawn or captured there can be read from memory, searched for a colour or written as a BMP.
// Messages posted to a window wait in its thread's queue until that thread dispatches them, as
// DrainMessages does.
constexpr char kHostClass[] = "QuilletTestHost";

// The flag is set only when registration succeeds, so a failure is tried again by the next window.
// After a success, later calls return at once and their proc is ignored.
void RegisterHostClass(WNDPROC proc) {
  static bool registered = false;
  if (registered) return;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = proc;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  // A system colour is passed here as its index plus one, which keeps index 0 distinct from a null
  // brush.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kHostClass;
  registered = ::RegisterClassA(&windowClass) != 0;
}

DWORD WINAPI RunThreadBody(void* param) {
  // Ownership came with the pointer: the function and its captures are destroyed on this thread,
  // before the handle is signalled.
  auto* body = static_cast<std::function<void()>*>(param);
  (*body)();
  delete body;
  return 0;
}

// A 32-bit DIB section whose rows run from the top; *bits gets its pixels.
HBITMAP CreateTopDownBitmap(HDC dc, int width, int height, const DWORD** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* data = nullptr;
  // The pixel memory belongs to the bitmap, so *bits is valid only while the bitmap exists.
  HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &data, nullptr, 0);
  *bits = static_cast<const DWORD*>(data);
  return bitmap;
}

}  // namespace

HostWindow::HostWindow(bool visible) {
  RegisterHostClass(&HostWindow::Proc);
  font_.reset(::CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0,
                            0, "MS Sans Serif"));
  // The last argument reaches Proc as lpCreateParams while this call is still running.
  window_.reset(::CreateWindowExA(0, kHostClass, "Host", WS_OVERLAPPEDWINDOW, 40, 40, 400, 300,
                                  nullptr, nullptr, ::GetModuleHandleA(nullptr), this));
  if (visible) {
    ::ShowWindow(hwnd(), SW_SHOWNORMAL);
    ::UpdateWindow(hwnd());
  }
}

LRESULT CALLBACK HostWindow::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<HostWindow*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  // Messages that come before WM_NCCREATE or after WM_NCDESTROY find no object and get the default
  // handling.
  if (self == nullptr) return ::DefWindowProcA(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(self->font_.get());
    case WM_COMMAND:
      self->commands_.push_back(
          {LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)});
      return 0;
    case WM_APP:
      ++self->messagesSeen_;
      return 0;
    case WM_NCDESTROY:
      ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      break;
  }
  return ::DefWindowProcA(hwnd, message, wParam, lParam);
}

// The order of the members matters: bits_ gets its null before CreateTopDownBitmap fills it, and
// selected_ is destroyed before the bitmap and the DC it refers to.
PixelBuffer::PixelBuffer(int width, int height)
    : width_(width),
      height_(height),
      dc_(::CreateCompatibleDC(nullptr)),
      bitmap_(CreateTopDownBitmap(dc_.get(), width, height, &bits_)),
      selected_(dc_.get(), bitmap_.get()) {}

COLORREF PixelBuffer::Pixel(int x, int y) const {
  ::GdiFlush();
  // There is no range check, so x and y must lie inside the buffer. The channel order is reversed
  // for COLORREF: 0x00FF8000 is read as red 255, green 128, blue 0.
  DWORD value = bits_[y * width_ + x];  // 0x00RRGGBB
  return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

RECT PixelBuffer::BoundsOf(COLORREF colour, const RECT& area) const {
  return Bounds(colour, area, true);
}

RECT PixelBuffer::BoundsOfOther(COLORREF colour, const RECT& area) const {
  return Bounds(colour, area, false);
}

RECT PixelBuffer::Bounds(COLORREF colour, const RECT& area, bool same) const {
  // Starts inside out, so the first match sets all four edges. Matches at (3, 5) and (7, 6) give
  // {3, 5, 8, 7}, with right and bottom exclusive. A match makes right at least 1, so 0 afterwards
  // means there was none.
  RECT bounds{width_, height_, 0, 0};
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      if ((Pixel(x, y) == colour) != same) continue;
      if (x < bounds.left) bounds.left = x;
      if (y < bounds.top) bounds.top = y;
      if (x + 1 > bounds.right) bounds.right = x + 1;
      if (y + 1 > bounds.bottom) bounds.bottom = y + 1;
    }
  }
  if (bounds.right == 0) return RECT{0, 0, 0, 0};
  return bounds;
}

bool PixelBuffer::CaptureClient(HWND hwnd) {
  ScopedWindowDc source(hwnd);
  if (!source) return false;
  return ::BitBlt(dc_.get(), 0, 0, width_, height_, source.get(), 0, 0, SRCCOPY) != FALSE;
}

bool PixelBuffer::CaptureWindow(HWND hwnd) {
  // The origin is the corner of the window's frame, so the caption and borders are copied too.
  ScopedWindowDc source = ScopedWindowDc::WholeWindow(hwnd);
  if (!source) return false;
  return ::BitBlt(dc_.get(), 0, 0, width_, height_, source.get(), 0, 0, SRCCOPY) != FALSE;
}

bool PixelBuffer::SaveBmp(const std::string& path) const {
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
  int rowBytes = (width_ * 3 + 3) & ~3;
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width_;
  header.biHeight = height_;  // bottom-up rows, as BMP files keep them
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(rowBytes * height_);
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + header.biSizeImage;

  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  std::fwrite(&file, sizeof file, 1, out);
  std::fwrite(&header, sizeof header, 1, out);
  // The loop below writes only the first width_ * 3 bytes, so the padding stays zero in every row.
  std::vector<unsigned char> row(static_cast<size_t>(rowBytes), 0);
  for (int y = height_ - 1; y >= 0; --y) {
    for (int x = 0; x < width_; ++x) {
      COLORREF colour = Pixel(x, y);
      row[x * 3 + 0] = GetBValue(colour);
      row[x * 3 + 1] = GetGValue(colour);
      row[x * 3 + 2] = GetRValue(colour);
    }
    std::fwrite(row.data(), row.size(), 1, out);
  }
  return std::fclose(out) == 0;
}

ScopedHandle StartThread(std::function<void()> body) {
  auto* owned = new std::function<void()>(std::move(body));
  HANDLE thread = ::CreateThread(nullptr, 0, &RunThreadBody, owned, 0, nullptr);
  // No thread will run to delete the function, so it is freed here and the returned handle holds
  // null.
  if (thread == nullptr) delete owned;
  return ScopedHandle(thread);
}

void DrainMessages() {
  MSG msg;
  // A null window takes in all windows of the calling thread, and messages posted by the handlers
  // are dispatched too before the loop ends.
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
}

std::string ColourText(COLORREF colour) {
  char text[32];
  std::snprintf(text, sizeof text, "RGB(%u, %u, %u)", GetRValue(colour), GetGValue(colour),
                GetBValue(colour));
  return text;
}

}  // namespace quillet::uitest
