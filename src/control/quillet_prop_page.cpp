// CQuilletPropPage: the control's one property page, which has nothing to edit.
#include "control/quillet_prop_page.h"

#include "control/quillet_resource_ids.h"

namespace quillet {

CQuilletPropPage::CQuilletPropPage()
    : COlePropertyPage(IDD_PROPPAGE_QUILLET, IDS_QUILLET_PPG_CAPTION) {}

HRESULT CQuilletPropPage::CreateInstance(IUnknown* outer, REFIID riid, void** out) {
  return CreateComObject<CQuilletPropPage>(outer, riid, out);
}

}  // namespace quillet
