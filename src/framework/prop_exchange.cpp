// Property exchange: one description of a control's persistent values for streams and bags.
#include "framework/prop_exchange.h"

#include <oleauto.h>

#include "framework/scoped_com.h"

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
  if (!loading_) {
    ScopedVariant saved(value);
    status_ = bag_->Write(name, saved.get());
    return SUCCEEDED(status_);
  }
  // The type asked for is a hint the bag may ignore, so the value is converted after reading.
  // A bag without the value (a page that gives only some PARAMs) leaves the default.
  ScopedVariant read(LONG{0});
  if (FAILED(bag_->Read(name, read.get(), log_)) ||
      FAILED(VariantChangeType(read.get(), read.get(), 0, VT_I4))) {
    value = defaultValue;
    return true;
  }
  value = V_I4(read.get());
  return true;
}

}  // namespace quillet
