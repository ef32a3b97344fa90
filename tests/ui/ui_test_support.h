// What the operator-interface tests share: a host window, pixel buffers, threads, queue draining.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/scoped_gdi.h"
#include "framework/scoped_handle.h"

namespace quillet::uitest {

// A top-level window that stands for the host's form, or for a button's parent: it answers
// WM_GETFONT with the dialog font and records every WM_COMMAND it receives. Without a window
// manager, Wine waits two seconds whenever it hides a shown top-level window, so tests share
// visible ones where they can.
class HostWindow {
 public:
  struct Command {
    WORD id;
    WORD code;
    HWND control;
  };

  explicit HostWindow(bool visible = true);
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  HWND hwnd() const { return window_.get(); }
  HFONT font() const { return static_cast<HFONT>(font_.get()); }
  const std::vector<Command>& commands() const { return commands_; }
  void ClearCommands() { commands_.clear(); }
  int messagesSeen() const { return messagesSeen_; }
  // Gone without the holder knowing (as when a host closes its form).
  void Destroy() { window_.reset(); }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  ScopedGdiObject font_;
  std::vector<Command> commands_;
  int messagesSeen_ = 0;
  ScopedWindow window_;
};

// A 32-bit top-down DIB section in a memory DC: draw into dc(), read back with Pixel().
class PixelBuffer {
 public:
  PixelBuffer(int width, int height);
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  HDC dc() const { return dc_.get(); }
  int width() const { return width_; }
  int height() const { return height_; }
  COLORREF Pixel(int x, int y) const;
  // The smallest rectangle holding every pixel of colour inside area; empty if none.
  RECT BoundsOf(COLORREF colour, const RECT& area) const;
  // The same for every pixel that is not of colour (a caption on a face, say).
  RECT BoundsOfOther(COLORREF colour, const RECT& area) const;
  // Copies what the window shows on the display (its client area) into this buffer.
  bool CaptureClient(HWND hwnd);
  bool CaptureWindow(HWND hwnd);
  // Writes the buffer as a 24-bit BMP file.
  bool SaveBmp(const std::string& path) const;

 private:
  RECT Bounds(COLORREF colour, const RECT& area, bool same) const;

  int width_;
  int height_;
  const DWORD* bits_ = nullptr;
  ScopedMemoryDc dc_;
  ScopedGdiObject bitmap_;
  ScopedSelectObject selected_;
};

// Runs body on a new thread; the handle is signalled when it has returned.
ScopedHandle StartThread(std::function<void()> body);

// Dispatches everything queued for this thread (paints and timers included).
void DrainMessages();

std::string ColourText(COLORREF colour);

}  // namespace quillet::uitest
