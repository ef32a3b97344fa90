// CWnd: a window object bound to one HWND by subclassing, with a table-driven message map.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace quillet {

class CWnd;

// A handler gets the message's parameters and returns its result. Handlers that want the
// window's previous behaviour as well call Default() from inside.
using MessageHandler = LRESULT (CWnd::*)(WPARAM wParam, LPARAM lParam);

struct MessageMapEntry {
  UINT message;
  MessageHandler handler;
};

// One class's entries plus the map of its base class; lookups walk from the most derived map down.
struct MessageMap {
  const MessageMap* base;
  const MessageMapEntry* entries;
  size_t count;
};

// Turns a derived class's handler into a map entry: QUILLET_ON_MESSAGE(WM_PAINT, CMyWnd::OnPaint).
#define QUILLET_ON_MESSAGE(message, memberFunction) \
  ::quillet::MessageMapEntry{(message), static_cast<::quillet::MessageHandler>(&memberFunction)}

// Declares a class's message map; define it in the .cpp with QUILLET_BEGIN_MESSAGE_MAP.
#define QUILLET_DECLARE_MESSAGE_MAP()               \
 public:                                            \
  static const ::quillet::MessageMap* ThisMessageMap(); \
                                                    \
 protected:                                         \
  const ::quillet::MessageMap* GetMessageMap() const override;

// Defines the map of theClass, chained to that of baseClass; entries go between the two macros:
//
//   QUILLET_BEGIN_MESSAGE_MAP(CMyWnd, CWnd)
//     QUILLET_ON_MESSAGE(WM_PAINT, CMyWnd::OnPaint),
//   QUILLET_END_MESSAGE_MAP()
#define QUILLET_BEGIN_MESSAGE_MAP(theClass, baseClass)                               \
  const ::quillet::MessageMap* theClass::GetMessageMap() const { return ThisMessageMap(); } \
  const ::quillet::MessageMap* theClass::ThisMessageMap() {                          \
    using MapBaseClass = baseClass;                                                  \
    static const ::quillet::MessageMapEntry entries[] = {
#define QUILLET_END_MESSAGE_MAP()                                                    \
    };                                                                               \
    static const ::quillet::MessageMap map{MapBaseClass::ThisMessageMap(), entries,  \
                                           sizeof(entries) / sizeof(entries[0])};    \
    return &map;                                                                     \
  }

// A window object. SubclassWindow binds it to an existing window: from then on every message of
// that window goes through WindowProc, which looks the message up in the class's message map and
// otherwise hands it to the window's previous procedure. The binding ends when the window is
// destroyed (the object stays, with no window) or on UnsubclassWindow. Use on the window's own
// thread. A CWnd that still holds its window when it dies destroys the window; Detach first to
// keep it.
class CWnd {
 public:
  CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;
  virtual ~CWnd();

  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  // The object bound to hwnd by SubclassWindow, or null.
  static CWnd* FromHandlePermanent(HWND hwnd);

  // Plain binding without subclassing (no messages come through WindowProc); Detach undoes it.
  bool Attach(HWND hwnd);
  HWND Detach();

  // Creates a window and binds this object to it as SubclassWindow does; messages sent while the
  // window is being created go to the class's own procedure. False when no window was made.
  bool CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x,
                int y, int width, int height, HWND parent, HMENU menu);

  bool SubclassWindow(HWND hwnd);
  bool SubclassDlgItem(UINT id, HWND parent);
  HWND UnsubclassWindow();

  virtual BOOL DestroyWindow();

  // Wrappers over the platform calls of the same names, on this window.
  BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  bool IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd) != FALSE; }
  bool IsWindowVisible() const { return ::IsWindowVisible(m_hWnd) != FALSE; }
  void SetWindowText(const std::string& text) { ::SetWindowTextA(m_hWnd, text.c_str()); }
  std::string GetWindowText() const;
  void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  BOOL RedrawWindow(UINT flags) { return ::RedrawWindow(m_hWnd, nullptr, nullptr, flags); }
  HWND SetFocus() { return ::SetFocus(m_hWnd); }
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrA(m_hWnd, GWL_STYLE)); }
  HWND GetParent() const { return ::GetParent(m_hWnd); }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
  HFONT GetFont() const { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
  }
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse) { return ::SetTimer(m_hWnd, id, elapse, nullptr); }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

  // Where a dialog takes its owner from: the first window at or above parent that is not a child
  // (owned or not), or, when parent is null, the last active popup of the calling thread's main
  // window. Null when there is none.
  static HWND GetSafeOwner(HWND parent);

  // The map of this class; derived classes declare theirs with QUILLET_DECLARE_MESSAGE_MAP.
  static const MessageMap* ThisMessageMap();

  HWND m_hWnd = nullptr;

 protected:
  virtual const MessageMap* GetMessageMap() const { return ThisMessageMap(); }

  // Every message of a subclassed window comes here first.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The window's behaviour before it was subclassed.
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // DefWindowProc for the message being handled right now.
  LRESULT Default();

  // Called after the window has gone (WM_NCDESTROY); the object no longer holds it.
  virtual void PostNcDestroy() {}

 private:
  static LRESULT CALLBACK StandardWindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                             LPARAM lParam);

  WNDPROC superProc_ = nullptr;
  bool subclassed_ = false;
  struct CurrentMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  } current_{};
  // While a message is being handled, the flag of the innermost dispatch, which the destructor
  // raises: a handler may end the object (a window that deletes itself as it goes), and the
  // dispatch must then not touch its memory again. Null between messages.
  bool* deleted_ = nullptr;
};

// The name of a window class of this module with the given class style and nothing else (no
// cursor, brush or icon), registered on first use; its windows behave as DefWindowProc until a
// CWnd binds them. Empty when it could not be registered.
std::string RegisterWndClass(UINT classStyle = 0);

// The calling thread's main window: its active window if it has one, otherwise its first
// visible, enabled top-level window that nothing owns. Null when the thread has no such window.
HWND MainWindowOfThread();

}  // namespace quillet
