// Property exchange: one description of a control's persistent values for streams and bags.
#pragma once

#include <windows.h>
#include <ocidl.h>

namespace quillet {

// A control's DoPropExchange names its values once; the exchange loads or saves them. The
// stream form is the values in the order they are exchanged, each a 32-bit little-endian
// integer; the property-bag form names each value.
class PropExchange {
 public:
  virtual ~PropExchange() = default;
  virtual bool IsLoading() const = 0;
  // Saves value, or loads it (defaultValue when a bag does not hold it). False on a stream
  // or bag error, which ends the exchange.
  virtual bool ExchangeLong(const wchar_t* name, LONG& value, LONG defaultValue) = 0;
};

class StreamPropExchange : public PropExchange {
 public:
  StreamPropExchange(IStream* stream, bool loading) : stream_(stream), loading_(loading) {}
  bool IsLoading() const override { return loading_; }
  bool ExchangeLong(const wchar_t* name, LONG& value, LONG defaultValue) override;
  HRESULT Status() const { return status_; }

 private:
  IStream* stream_;
  bool loading_;
  HRESULT status_ = S_OK;
};

class BagPropExchange : public PropExchange {
 public:
  BagPropExchange(IPropertyBag* bag, IErrorLog* log, bool loading)
      : bag_(bag), log_(log), loading_(loading) {}
  bool IsLoading() const override { return loading_; }
  bool ExchangeLong(const wchar_t* name, LONG& value, LONG defaultValue) override;
  HRESULT Status() const { return status_; }

 private:
  IPropertyBag* bag_;
  IErrorLog* log_;
  bool loading_;
  HRESULT status_ = S_OK;
};

}  // namespace quillet
