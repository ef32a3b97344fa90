// Property exchange: one description of a control's persistent values for streams and bags.
#include "framework/prop_exchange.h"

#include <oleauto.h>

namespace quillet {

bool StreamPropExchange::ExchangeLong(const wchar_t*, LONG& value, LONG) {
  if (FAILED(status_)) return false;
  ULONG done = 0;
  if (loading_) {
    LONG read = 0;
    status_ = stream_->Read(&read, sizeof read, &done);
    if (SUCCEEDED(status_) && done != sizeof read) status_ = STG_E_READFAULT;
    if (FAILED(status_)) return false;
    value = read;
    return true;
  }
  status_ = stream_->Write(&value, sizeof value, &done);
  if (SUCCEEDED(status_) && done != sizeof value) status_ = STG_E_WRITEFAULT;
  return SUCCEEDED(status_);
}

bool BagPropExchange::ExchangeLong(const wchar_t* name, LONG& value, LONG defaultValue) {
  if (FAILED(status_)) return false;
  VARIANT v;
  VariantInit(&v);
  if (!loading_) {
    V_VT(&v) = VT_I4;
    V_I4(&v) = value;
    status_ = bag_->Write(name, &v);
    return SUCCEEDED(status_);
  }
  // A bag without the value (a page that gives only some PARAMs) leaves the default.
  V_VT(&v) = VT_I4;
  if (FAILED(bag_->Read(name, &v, log_)) || FAILED(VariantChangeType(&v, &v, 0, VT_I4))) {
    VariantClear(&v);
    value = defaultValue;
    return true;
  }
  value = V_I4(&v);
  return true;
}

}  // namespace quillet
