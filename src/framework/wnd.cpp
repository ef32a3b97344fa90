// CWnd: subclassing, the message-map lookup and the window wrappers.
#include "framework/wnd.h"

#include <cstdio>
#include <vector>

#include "framework/module_instance.h"

namespace quillet {
namespace {

// The window property that leads from a subclassed window to its object.
constexpr char kObjectProperty[] = "QuilletCWnd";

// Search order decides which handler wins: the most derived map comes first and, within one map,
// the earliest entry. A derived class's WM_PAINT entry therefore hides its base's, and the base
// handler runs only if the derived one calls it.
const MessageMapEntry* FindEntry(const MessageMap* map, UINT message) {
  for (; map != nullptr; map = map->base) {
    for (size_t i = 0; i < map->count; ++i) {
      if (map->entries[i].message == message) return &map->entries[i];
    }
  }
  return nullptr;
}

}  // namespace

const MessageMap* CWnd::ThisMessageMap() {
  // The root of every chain: the null base ends FindEntry's walk, and with a count of 0 the null
  // entries pointer is never read.
  static const MessageMap map{nullptr, nullptr, 0};
  return &map;
}

CWnd::~CWnd() {
  if (deleted_ != nullptr) *deleted_ = true;
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) {
    ::DestroyWindow(m_hWnd);
  }
  if (m_hWnd != nullptr) UnsubclassWindow();
  m_hWnd = nullptr;
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  return static_cast<CWnd*>(::GetPropA(hwnd, kObjectProperty));
}

// Sets no property, so FromHandlePermanent does not find this object from the handle.
bool CWnd::Attach(HWND hwnd) {
  if (m_hWnd != nullptr || hwnd == nullptr) return false;
  m_hWnd = hwnd;
  return true;
}

HWND CWnd::Detach() {
  // Clearing m_hWnd alone would leave the window's procedure and property leading to this object.
  if (subclassed_) return UnsubclassWindow();
  HWND hwnd = m_hWnd;
  m_hWnd = nullptr;
  return hwnd;
}

bool CWnd::CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style,
                    int x, int y, int width, int height, HWND parent, HMENU menu) {
  if (m_hWnd != nullptr) return false;
  HWND hwnd = ::CreateWindowExA(exStyle, className, windowName, style, x, y, width, height, parent,
                                menu, ModuleInstance(), nullptr);
  if (hwnd == nullptr) return false;
  if (SubclassWindow(hwnd)) return true;
  // DestroyWindow may overwrite the last error, so the subclassing error is kept across it for the
  // caller.
  const DWORD error = ::GetLastError();
  ::DestroyWindow(hwnd);
  ::SetLastError(error);
  return false;
}

bool CWnd::SubclassWindow(HWND hwnd) {
  // One object per window and one window per object: a second binding would overwrite the property
  // that leads to the first object.
  if (m_hWnd != nullptr || !::IsWindow(hwnd) || FromHandlePermanent(hwnd) != nullptr) return false;
  // The property goes in before the procedure is swapped, because StandardWindowProc finds its
  // object only through it.
  if (!::SetPropA(hwnd, kObjectProperty, this)) return false;
  m_hWnd = hwnd;
  superProc_ = reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(
      hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::StandardWindowProc)));
  subclassed_ = true;
  return true;
}

bool CWnd::SubclassDlgItem(UINT id, HWND parent) {
  HWND item = ::GetDlgItem(parent, static_cast<int>(id));
  return item != nullptr && SubclassWindow(item);
}

HWND CWnd::UnsubclassWindow() {
  HWND hwnd = m_hWnd;
  if (hwnd == nullptr) return nullptr;
  if (subclassed_) {
    ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(superProc_));
    ::RemovePropA(hwnd, kObjectProperty);
    subclassed_ = false;
  }
  m_hWnd = nullptr;
  return hwnd;
}

BOOL CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) return FALSE;
  // For a subclassed window, WM_NCDESTROY clears m_hWnd while the call below is still running.
  HWND hwnd = m_hWnd;
  if (!subclassed_) m_hWnd = nullptr;  // no WM_NCDESTROY reaches us to let it go
  return ::DestroyWindow(hwnd);
}

std::string CWnd::GetWindowText() const {
  int length = ::GetWindowTextLengthA(m_hWnd);
  if (length <= 0) return std::string();
  // One extra byte for the terminator: a 3-character text gets a 4-byte buffer, and the copied
  // count of 3 leaves the terminator out.
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  int copied = ::GetWindowTextA(m_hWnd, buffer.data(), length + 1);
  return std::string(buffer.data(), copied > 0 ? static_cast<size_t>(copied) : 0);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const MessageMapEntry* entry = FindEntry(GetMessageMap(), message);
  if (entry == nullptr) return DefWindowProc(message, wParam, lParam);
  return (this->*(entry->handler))(wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (superProc_ != nullptr) return ::CallWindowProcA(superProc_, m_hWnd, message, wParam, lParam);
  return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
  return DefWindowProc(current_.message, current_.wParam, current_.lParam);
}

LRESULT CALLBACK CWnd::StandardWindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                          LPARAM lParam) {
  CWnd* self = FromHandlePermanent(hwnd);
  if (self == nullptr) return ::DefWindowProcA(hwnd, message, wParam, lParam);

  if (message == WM_NCDESTROY) {
    // The window's last message: give the window its old procedure back, then let it finish.
    WNDPROC super = self->superProc_;
    self->UnsubclassWindow();
    LRESULT result = super != nullptr ? ::CallWindowProcA(super, hwnd, message, wParam, lParam)
                                      : ::DefWindowProcA(hwnd, message, wParam, lParam);
    self->PostNcDestroy();
    return result;
  }

  // Handlers may send messages to their own window; each level keeps its own current message.
  // A handler may also delete the object: its memory is then someone else's, so nothing is put
  // back into it, and the levels further out learn of it through their own flags.
  const CurrentMessage saved = self->current_;
  bool* const outerDeleted = self->deleted_;
  bool deleted = false;
  self->current_ = {message, wParam, lParam};
  self->deleted_ = &deleted;
  LRESULT result = self->WindowProc(message, wParam, lParam);
  if (deleted) {
    if (outerDeleted != nullptr) *outerDeleted = true;
    return result;
  }
  self->current_ = saved;
  self->deleted_ = outerDeleted;
  return result;
}

std::string RegisterWndClass(UINT classStyle) {
  char name[32];
  // The style is part of the name, so each style gets its own class: style 3 gives "QuilletWnd:3".
  std::snprintf(name, sizeof name, "QuilletWnd:%X", classStyle);
  WNDCLASSA existing = {};
  if (::GetClassInfoA(ModuleInstance(), name, &existing)) return name;
  WNDCLASSA wc = {};
  wc.style = classStyle;
  wc.lpfnWndProc = ::DefWindowProcA;
  wc.hInstance = ModuleInstance();
  wc.lpszClassName = name;
  // A class registered by another thread since the lookup above counts as success.
  if (::RegisterClassA(&wc) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return {};
  return name;
}

HWND CWnd::GetSafeOwner(HWND parent) {
  HWND window = parent != nullptr ? parent : MainWindowOfThread();
  // A popup cannot be owned by a child window: up through the parents to the first window that
  // is not a child. Its own owner is not followed, so a host's owned form stays the owner.
  while (window != nullptr && (::GetWindowLongPtrA(window, GWL_STYLE) & WS_CHILD) != 0) {
    window = ::GetParent(window);
  }
  if (window == nullptr) return nullptr;
  // Without a given parent, the main window's last active popup stands for it.
  if (parent == nullptr) window = ::GetLastActivePopup(window);
  return window;
}

namespace {

BOOL CALLBACK PickMainWindow(HWND hwnd, LPARAM found) {
  bool candidate = ::IsWindowVisible(hwnd) && ::IsWindowEnabled(hwnd) &&
                   ::GetWindow(hwnd, GW_OWNER) == nullptr;
  if (!candidate) return TRUE;
  *reinterpret_cast<HWND*>(found) = hwnd;
  // FALSE ends the enumeration, so the first match is kept.
  return FALSE;
}

}  // namespace

HWND MainWindowOfThread() {
  HWND active = ::GetActiveWindow();
  if (active != nullptr) return active;
  HWND found = nullptr;
  ::EnumThreadWindows(::GetCurrentThreadId(), &PickMainWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

}  // namespace quillet
