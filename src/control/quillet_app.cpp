// CQuilletApp: the module object of QUILLET.OCX, its class factories and its type library.
#include "control/quillet_app.h"

#include "control/quillet_ctrl.h"
#include "control/quillet_guids.h"
#include "control/quillet_prop_page.h"
#include "control/quillet_resource_ids.h"

namespace quillet {
namespace {

// The control: ProgID (ending in a dot, with no version), apartment threading, a control
// that is not insertable, its toolbox bitmap, miscellaneous status and type library.
constexpr RegistryEntry kControlEntries[] = {
    {"%PROGID%", nullptr, "%TYPENAME%"},
    {"%PROGID%\\CLSID", nullptr, "%CLSID%"},
    {"CLSID\\%CLSID%", nullptr, "%TYPENAME%"},
    {"CLSID\\%CLSID%\\ProgID", nullptr, "%PROGID%"},
    {"CLSID\\%CLSID%\\InprocServer32", nullptr, "%MODULE%"},
    {"CLSID\\%CLSID%\\InprocServer32", "ThreadingModel", "Apartment"},
    {"CLSID\\%CLSID%\\Control", nullptr, nullptr},
    {"CLSID\\%CLSID%\\ToolboxBitmap32", nullptr, "%MODULE%, 1"},
    {"CLSID\\%CLSID%\\MiscStatus", nullptr, "0"},
    {"CLSID\\%CLSID%\\MiscStatus\\1", nullptr, "131473"},
    {"CLSID\\%CLSID%\\TypeLib", nullptr, "%LIBID%"},
    {"CLSID\\%CLSID%\\Version", nullptr, "3.0"},
};
constexpr const char* kControlKeys[] = {"%PROGID%", "CLSID\\%CLSID%"};

// The property page is registered by class identifier alone: no ProgID is written.
constexpr RegistryEntry kPageEntries[] = {
    {"CLSID\\%CLSID%", nullptr, "%TYPENAME%"},
    {"CLSID\\%CLSID%\\InprocServer32", nullptr, "%MODULE%"},
    {"CLSID\\%CLSID%\\InprocServer32", "ThreadingModel", "Apartment"},
};
constexpr const char* kPageKeys[] = {"CLSID\\%CLSID%"};

COleObjectFactory& ControlFactory() {
  static COleObjectFactory factory(
      kQuilletClsid, kQuilletProgId, IDS_QUILLET, &CQuilletCtrl::CreateInstance,
      {kControlEntries, std::size(kControlEntries), kControlKeys, std::size(kControlKeys)});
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
