// Draws the processing dialog on the display and saves it, shown and after a cancel, as BMPs.
//
//   ui_screenshot SHOWN.bmp CANCELLED.bmp
#include <windows.h>

#include <cstdio>

#include "ui/processing_dialog.h"
#include "ui/ui_resource_ids.h"
#include "ui_test_support.h"

namespace {

bool Save(const quillet::ProcessingDialog& dialog, const char* path) {
  ::RedrawWindow(dialog.m_hWnd, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  quillet::uitest::DrainMessages();
  RECT frame;
  ::GetWindowRect(dialog.m_hWnd, &frame);
  quillet::uitest::PixelBuffer pixels(frame.right - frame.left, frame.bottom - frame.top);
  if (!pixels.CaptureWindow(dialog.m_hWnd) || !pixels.SaveBmp(path)) {
    std::fprintf(stderr, "ui_screenshot: cannot capture the dialog into %s\n", path);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ui_screenshot SHOWN.bmp CANCELLED.bmp\n");
    return 2;
  }
  quillet::ProcessingDialog dialog;
  if (!dialog.Create(IDD_PROCESSING, nullptr)) {
    std::fprintf(stderr, "ui_screenshot: the dialog was not created\n");
    return 1;
  }
  dialog.ShowAndRedraw();
  // As in a host, the new dialog is the active window, with the active caption.
  ::SetForegroundWindow(dialog.m_hWnd);
  // A few seconds into a request: the bar has moved three steps.
  for (int tick = 0; tick < 3; ++tick) ::SendMessageA(dialog.m_hWnd, WM_TIMER, 1, 0);
  if (!Save(dialog, argv[1])) return 1;

  ::SendMessageA(::GetDlgItem(dialog.m_hWnd, IDCANCEL), BM_CLICK, 0, 0);
  dialog.PumpAndCheckCancel();
  if (!Save(dialog, argv[2])) return 1;
  return 0;
}
