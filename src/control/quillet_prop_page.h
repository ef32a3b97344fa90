// CQuilletPropPage: the control's one property page, which has nothing to edit.
#pragma once

#include <windows.h>

#include "framework/ole_property_page.h"

namespace quillet {

// Dialog 200 with the text "No Modifiable properties."; caption "General".
class CQuilletPropPage : public COlePropertyPage {
 public:
  CQuilletPropPage();

  static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out);
};

}  // namespace quillet
