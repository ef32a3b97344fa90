// CQuilletApp: the module object of QUILLET.OCX, its class factories and its type library.
#include "control/quillet_app.h"

#include "control/quillet_ctrl.h"
#include "control/quillet_guids.h"
#include "control/quillet_prop_page.h"
#include "control/quillet_resource_ids.h"

namespace quillet {
namespace {

// The control: its ProgID (ending in a dot, with no version), which the CLSID names, and the
// versioned and version-independent ProgIDs hosts also look for; apartment threading, a control
// that is not insertable, its toolbox bitmap, miscellaneous status and type library. Its Version
// is the type library's, the interface's version (3.0), not the product's release number.
constexpr RegistryName kControlNames[] = {
    {L"VERSIONED_PROGID", kQuilletVersionedProgId},
    {L"INDEPENDENT_PROGID", kQuilletVersionIndependentProgId},
};
constexpr RegistryEntry kControlEntries[] = {
    {L"%PROGID%", nullptr, L"%TYPENAME%"},
    {L"%PROGID%\\CLSID", nullptr, L"%CLSID%"},
    {L"%VERSIONED_PROGID%", nullptr, L"%TYPENAME%"},
    {L"%VERSIONED_PROGID%\\CLSID", nullptr, L"%CLSID%"},
    {L"%INDEPENDENT_PROGID%", nullptr, L"%TYPENAME%"},
    {L"%INDEPENDENT_PROGID%\\CLSID", nullptr, L"%CLSID%"},
    {L"%INDEPENDENT_PROGID%\\CurVer", nullptr, L"%VERSIONED_PROGID%"},
    {L"CLSID\\%CLSID%", nullptr, L"%TYPENAME%"},
    {L"CLSID\\%CLSID%\\ProgID", nullptr, L"%PROGID%"},
    {L"CLSID\\%CLSID%\\VersionIndependentProgID", nullptr, L"%INDEPENDENT_PROGID%"},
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
// Every ProgID is one key that both registry views share.
constexpr const wchar_t* kControlSharedKeys[] = {L"%PROGID%", L"%VERSIONED_PROGID%",
                                                 L"%INDEPENDENT_PROGID%"};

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
       kControlSharedKeys, std::size(kControlSharedKeys), kControlNames, std::size(kControlNames)});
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
