// ScopedBstr, ScopedVariant and ScopedCoMem: what they make, what they let go and when.
#include "framework/scoped_com.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "framework/com_object.h"
#include "framework/text.h"

namespace quillet {
namespace {

// References held on object right now (AddRef and Release both answer the new count).
ULONG References(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

class Counted : public ComObject<IPersist> {
 public:
  STDMETHODIMP GetClassID(CLSID* clsid) override {
    *clsid = CLSID_NULL;
    return S_OK;
  }
};

TEST(ScopedBstr, CopiesTextWithItsEmbeddedNuls) {
  const ScopedBstr narrow(std::string("a\0b", 3));
  ASSERT_TRUE(narrow);
  EXPECT_EQ(SysStringLen(narrow.get()), 3u);
  EXPECT_EQ(BstrToAnsi(narrow.get()), std::string("a\0b", 3));
  const ScopedBstr wide(L"wide");
  EXPECT_EQ(BstrToAnsi(wide.get()), "wide");
  EXPECT_TRUE(ScopedBstr(std::string()).valid()) << "empty text is an empty BSTR, not null";
}

TEST(ScopedBstr, TakesAndGivesUpOwnership) {
  ScopedBstr text;
  text.reset(SysAllocString(L"first"));
  BSTR* slot = text.put();
  EXPECT_EQ(*slot, nullptr) << "put frees what was held first";
  *slot = SysAllocString(L"second");
  EXPECT_EQ(BstrToAnsi(text.get()), "second");
  BSTR given = text.release();
  EXPECT_FALSE(text);
  EXPECT_EQ(BstrToAnsi(given), "second");
  SysFreeString(given);
}

TEST(ScopedVariant, MakesTheTypesTheFrameworkPasses) {
  const ScopedVariant number(LONG{42});
  EXPECT_EQ(number.type(), VT_I4);
  EXPECT_EQ(V_I4(number.get()), 42);
  const ScopedVariant text(std::string("trace"));
  ASSERT_EQ(text.type(), VT_BSTR);
  EXPECT_EQ(BstrToAnsi(V_BSTR(text.get())), "trace");
  for (bool value : {true, false}) {
    const ScopedVariant flag = ScopedVariant::Boolean(value);
    EXPECT_EQ(flag.type(), VT_BOOL);
    EXPECT_EQ(V_BOOL(flag.get()), value ? VARIANT_TRUE : VARIANT_FALSE) << value;
  }
  EXPECT_FALSE(ScopedVariant().valid()) << "a new variant is VT_EMPTY";
}

TEST(ScopedVariant, ClearsWhatItHoldsExactlyWhenItGivesItUp) {
  struct Case {
    const char* what;
    std::function<void(ScopedVariant&)> step;
    ULONG referencesAfter;  // the test's own reference plus the variant's, if it still holds one
    VARTYPE typeAfter;
  } cases[] = {
      {"reset", [](ScopedVariant& v) { v.reset(); }, 1, VT_EMPTY},
      {"put", [](ScopedVariant& v) { EXPECT_EQ(V_VT(v.put()), VT_EMPTY); }, 1, VT_EMPTY},
      {"reset to a number",
       [](ScopedVariant& v) {
         VARIANT number;
         V_VT(&number) = VT_I4;
         V_I4(&number) = 1;
         v.reset(number);
       },
       1, VT_I4},
      {"moved over", [](ScopedVariant& v) { v = ScopedVariant(LONG{2}); }, 1, VT_I4},
      {"release",
       [](ScopedVariant& v) {
         VARIANT given = v.release();
         EXPECT_EQ(V_VT(&given), VT_UNKNOWN);
         VariantClear(&given);
       },
       1, VT_EMPTY},
      {"moved out, then gone", [](ScopedVariant& v) { ScopedVariant other(std::move(v)); }, 1,
       VT_EMPTY},
      {"nothing yet", [](ScopedVariant&) {}, 2, VT_UNKNOWN},
  };
  for (const Case& c : cases) {
    auto object = Adopt(new Counted());
    VARIANT held;
    V_VT(&held) = VT_UNKNOWN;
    V_UNKNOWN(&held) = object.Get();
    object->AddRef();  // the variant's own reference
    {
      ScopedVariant value(held);
      c.step(value);
      EXPECT_EQ(References(object.Get()), c.referencesAfter) << c.what;
      EXPECT_EQ(value.type(), c.typeAfter) << c.what;
    }
    EXPECT_EQ(References(object.Get()), 1u) << c.what << ": nothing left once out of scope";
  }
}

TEST(ScopedCoMem, FreesBeforeTakingAndGivesUpOnRelease) {
  ScopedCoMem<GUID> ids(static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID))));
  ASSERT_TRUE(ids);
  GUID** slot = ids.put();
  EXPECT_EQ(*slot, nullptr) << "put frees what was held first";
  *slot = static_cast<GUID*>(CoTaskMemAlloc(2 * sizeof(GUID)));
  ASSERT_TRUE(ids);
  GUID* given = ids.release();
  EXPECT_FALSE(ids);
  EXPECT_NE(given, nullptr);
  CoTaskMemFree(given);
}

}  // namespace
}  // namespace quillet
