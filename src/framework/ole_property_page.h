// COlePropertyPage: a property page shown from a dialog template of the module.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <wrl/client.h>

#include <vector>

#include "framework/com_object.h"
#include "framework/scoped_handle.h"

namespace quillet {

// A page built from dialog template dialogId (a child dialog) with the caption from string
// resource captionId. The frame calls SetPageSite, SetObjects, GetPageInfo, Activate and so on
// from its own thread; the page's window lives between Activate and Deactivate.
class COlePropertyPage : public ComObject<IPropertyPage> {
 public:
  COlePropertyPage(UINT dialogId, UINT captionId);
  ~COlePropertyPage() override;

  HWND GetSafeHwnd() const { return window_.get(); }
  // Why the last Activate could not make the page's dialog (the system's error as an HRESULT);
  // S_OK once a dialog was made. The frame itself hears E_OUTOFMEMORY.
  HRESULT WindowCreationError() const { return windowCreationError_; }

  STDMETHODIMP SetPageSite(IPropertyPageSite* site) override;
  STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override;
  STDMETHODIMP Deactivate() override;
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
  STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
  STDMETHODIMP Show(UINT command) override;
  STDMETHODIMP Move(LPCRECT rect) override;
  STDMETHODIMP IsPageDirty() override;
  STDMETHODIMP Apply() override;
  STDMETHODIMP Help(LPCOLESTR helpDir) override;
  STDMETHODIMP TranslateAccelerator(MSG* msg) override;

 protected:
  // Moves data between the page's controls and the objects; saving is true on Apply. The base
  // has nothing to move.
  virtual void DoDataExchange(bool saving);
  const std::vector<Microsoft::WRL::ComPtr<IUnknown>>& Objects() const { return objects_; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  SIZE MeasureTemplate() const;

  UINT dialogId_;
  UINT captionId_;
  ScopedWindow window_;
  HRESULT windowCreationError_ = S_OK;
  bool dirty_ = false;
  Microsoft::WRL::ComPtr<IPropertyPageSite> site_;
  std::vector<Microsoft::WRL::ComPtr<IUnknown>> objects_;
};

}  // namespace quillet
