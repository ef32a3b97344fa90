// COlePropertyPage: a property page shown from a dialog template of the module.
#include "framework/ole_property_page.h"

#include <cstring>
#include <string>

#include "framework/module_instance.h"
#include "framework/scoped_handle.h"

namespace quillet {
namespace {

// Runs a dialog template as one page of a property frame. Activate builds the page's window, held
// in window_, and Deactivate destroys it; Show and Move need that window and answer E_UNEXPECTED
// without it. GetPageInfo needs no active page, because it measures a throwaway copy of the
// dialog. Data passes through the DoDataExchange hook, called with false once the window exists
// and with true on Apply, and a derived class reaches the objects SetObjects stored through
// Objects.
wchar_t* CoTaskCopy(const wchar_t* text, size_t length) {
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((length + 1) * sizeof(wchar_t)));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length * sizeof(wchar_t));
  copy[length] = L'\0';
  return copy;
}

}  // namespace

COlePropertyPage::COlePropertyPage(UINT dialogId, UINT captionId)
    : dialogId_(dialogId), captionId_(captionId) {}

COlePropertyPage::~COlePropertyPage() { Deactivate(); }

INT_PTR CALLBACK COlePropertyPage::DialogProc(HWND, UINT message, WPARAM, LPARAM) {
  // The page's controls do the work; a WM_INITDIALOG answered TRUE lets the frame set focus.
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

void COlePropertyPage::DoDataExchange(bool) {}

SIZE COlePropertyPage::MeasureTemplate() const {
  // Dialog units depend on the template's font, so the page is measured by building it once
  // inside an invisible parent.
  SIZE size = {0, 0};
  // Declared before page, so it is destroyed after it. If either window cannot be made the size
  // stays 0 by 0, and GetPageInfo still succeeds with it.
  ScopedWindow parent(CreateWindowExW(0, L"Static", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr,
                                      nullptr, ModuleInstance(), nullptr));
  if (!parent) return size;
  ScopedWindow page(CreateDialogParamW(ModuleInstance(), MAKEINTRESOURCEW(dialogId_),
                                       parent.get(), &DialogProc, 0));
  if (!page) return size;
  RECT rect;
  GetWindowRect(page.get(), &rect);
  size.cx = rect.right - rect.left;
  size.cy = rect.bottom - rect.top;
  return size;
}

STDMETHODIMP COlePropertyPage::SetPageSite(IPropertyPageSite* site) {
  // A second site is refused until a null one has cleared the first; the null also drops the
  // page's reference.
  if (site && site_) return E_UNEXPECTED;
  site_ = site;
  return S_OK;
}

STDMETHODIMP COlePropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
  if (window_) return E_UNEXPECTED;
  window_.reset(CreateDialogParamW(ModuleInstance(), MAKEINTRESOURCEW(dialogId_), parent,
                                   &DialogProc, 0));
  // Taken straight after the creation attempt, before another call can replace the thread's last
  // error.
  windowCreationError_ = window_ ? S_OK : LastErrorResult();
  // Frames have always heard E_OUTOFMEMORY here; the reason stays with the page.
  if (!window_) return E_OUTOFMEMORY;
  DoDataExchange(false);
  if (rect) Move(rect);
  return S_OK;
}

STDMETHODIMP COlePropertyPage::Deactivate() {
  window_.reset();
  return S_OK;
}

STDMETHODIMP COlePropertyPage::GetPageInfo(PROPPAGEINFO* info) {
  if (!info) return E_POINTER;
  const wchar_t* caption = nullptr;
  // With a buffer size of 0, LoadStringW writes a pointer to the resource text itself and returns
  // its length. That text need not end in a NUL, so CoTaskCopy works from the length and adds one.
  const int length = LoadStringW(ModuleInstance(), captionId_, reinterpret_cast<wchar_t*>(&caption), 0);
  info->cb = sizeof(PROPPAGEINFO);
  info->pszTitle = CoTaskCopy(caption ? caption : L"", length > 0 ? static_cast<size_t>(length) : 0);
  if (!info->pszTitle) return E_OUTOFMEMORY;
  info->size = MeasureTemplate();
  info->pszDocString = nullptr;
  info->pszHelpFile = nullptr;
  info->dwHelpContext = 0;
  return S_OK;
}

STDMETHODIMP COlePropertyPage::SetObjects(ULONG count, IUnknown** objects) {
  if (count && !objects) return E_POINTER;
  // Old references go first; a count of 0 just leaves the list empty.
  objects_.clear();
  return ComBoundary([&] {
    objects_.assign(objects, objects + count);
    return S_OK;
  });
}

STDMETHODIMP COlePropertyPage::Show(UINT command) {
  if (!window_) return E_UNEXPECTED;
  ShowWindow(window_.get(), static_cast<int>(command));
  return S_OK;
}

STDMETHODIMP COlePropertyPage::Move(LPCRECT rect) {
  if (!rect) return E_POINTER;
  if (!window_) return E_UNEXPECTED;
  // MoveWindow wants a size, not edges: left 10 and right 210 give a width of 200.
  MoveWindow(window_.get(), rect->left, rect->top, rect->right - rect->left,
             rect->bottom - rect->top, TRUE);
  return S_OK;
}

STDMETHODIMP COlePropertyPage::IsPageDirty() { return dirty_ ? S_OK : S_FALSE; }

STDMETHODIMP COlePropertyPage::Apply() {
  DoDataExchange(true);
  dirty_ = false;
  return S_OK;
}

STDMETHODIMP COlePropertyPage::Help(LPCOLESTR) { return E_NOTIMPL; }

STDMETHODIMP COlePropertyPage::TranslateAccelerator(MSG* msg) {
  if (!msg || !window_) return S_FALSE;
  return IsDialogMessageW(window_.get(), msg) ? S_OK : S_FALSE;
}

}  // namespace quillet
