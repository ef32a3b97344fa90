// CQuilletApp: the module object of QUILLET.OCX, its class factories and its type library.
#include "control/quillet_app.h"

#include "control/quillet_ctrl.h"
#include "control/quillet_guids.h"
#include "control/quillet_prop_page.h"
#include "control/quillet_resource_ids.h"

namespace quillet {
namespace {

// The control: ProgID (ending in a dot, with no version), apartment threading, a control
// that is not insertable, its toolbox bitmap, miscellaneous status and type library. Its Version
// is the type library's, the interface's version (3.0), not the product's release number.
constexpr RegistryEntry kControlEntries[] = {
    {L"%PROGID%", nullptr, L"%TYPENAME%"},
    {L"%PROGID%\\CLSID", nullptr, L"%CLSID%"},
    {L"CLSID\\%CLSID%", nullptr, L"%TYPENAME%"},
    {L"CLSID\\%CLSID%\\ProgID", nullptr, L"%PROGID%"},
    {L"CLSID\\%CLSID%\\InprocServer32", nullptr, L"%MODULE%"},
    {L"CLSID\\%CLSID%\\InprocServer32", L"ThreadingModel", L"Apartment"},
    {L"CLSID\\%CLSID%\\Control", nullptr, nullptr},
    {L"CLSID\\%CLSID%\\ToolboxBitmap32", nullptr, L"%MODULE%, 1"},
    {L"CLSID\\%CLSID%\\MiscStatus", nullptr, L"0"},
    {L"CLSID\\%CLSID%\\MiscStatus\\1", nullptr, kDecimalText<kQuilletMiscStatus>.data()},
    {L"CLSID\\%CLSID%\\TypeLib", nullptr, L"%LIBID%"},
    {L"CLSID\\%CLSID%\\Version", nullptr, kDecimalText<kQuilletLibMajor, kQuilletLibMinor>.data()},
};
constexpr const wchar_t* kControlKeys[] = {L"CLSID\\%CLSID%"};
constexpr const wchar_t* kControlSharedKeys[] = {L"%PROGID%"};

// The property page is registered by class identifier alone: no ProgID is written.
constexpr RegistryEntry kPageEntries[] = {
    {L"CLSID\\%CLSID%", nullptr, L"%TYPENAME%"},
    {L"CLSID\\%CLSID%\\InprocServer32", nullptr, L"%MODULE%"},
    {L"CLSID\\%CLSID%\\InprocServer32", L"ThreadingModel", L"Apartment"},
};
constexpr const wchar_t* kPageKeys[] = {L"CLSID\\%CLSID%"};

COleObjectFactory& ControlFactory() {
  static COleObjectFactory factory(
      kQuilletClsid, kQuilletProgId, IDS_QUILLET, &CQuilletCtrl::CreateInstance,
      {kControlEntries, std::size(kControlEntries), kControlKeys, std::size(kControlKeys),
       kControlSharedKeys, std::size(kControlSharedKeys)});
  return factory;
}

COleObjectFactory& PageFactory() {
  static COleObjectFactory factory(
      kQuilletPropPageClsid, kQuilletPropPageProgId, IDS_QUILLET_PPG,
      &CQuilletPropPage::CreateInstance,
      {kPageEntries, std::size(kPageEntries), kPageKeys, std::size(kPageKeys)});
  return factory;
}

}  // namespace

TypeLibrary& QuilletTypeLibrary() {
  static TypeLibrary library(kQuilletLibId, kQuilletLibMajor, kQuilletLibMinor);
  return library;
}

CQuilletApp::CQuilletApp()
    : COleControlModule(QuilletTypeLibrary(), {&ControlFactory(), &PageFactory()}) {}

CQuilletApp& TheQuilletApp() {
  static CQuilletApp app;
  return app;
}

}  // namespace quillet
