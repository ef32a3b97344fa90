// DOM plumbing shared by XmlDocument and RequestInspector: creating, parsing, finding, error texts.
#include "xml/dom_support.h"

#include <cstdio>
#include <mutex>

#include "core/wiped_text.h"
#include "framework/scoped_com.h"
#include "framework/scoped_handle.h"
#include "framework/text.h"
#include "framework/thread_caches.h"
#include "xml/xml_text.h"

using Microsoft::WRL::ComPtr;

namespace quillet {
namespace {

// IXMLDOMDocument2, which carries setProperty; the toolchain's libraries do not define it.
constexpr IID kIidXmlDomDocument2 = {
    0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

// Line (from 1) of the character at offset, counting CR LF, LF and a lone CR as one break each,
// the way the parser counts them.
long LineAt(const std::wstring& text, size_t offset) {
  long line = 1;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == L'\n' || (text[i] == L'\r' && (i + 1 >= text.size() || text[i + 1] != L'\n')))
      ++line;
  }
  return line;
}

std::string ParseErrorMessage(long line, const std::string& reason) {
  return "XML Parse Error at line#:" + std::to_string(line) + "\r\n" + reason;
}

// Asks the DOM not to load anything from outside the text and to refuse a DTD. Not every
// MSXML 3.0 build knows these settings, so a refusal here is not an error: ParseXml also
// refuses a declaration in the text itself.
void RefuseExternalContent(IXMLDOMDocument* document) {
  document->put_resolveExternals(VARIANT_FALSE);
  document->put_validateOnParse(VARIANT_FALSE);
  ComPtr<IXMLDOMDocument2> document2;
  if (FAILED(document->QueryInterface(kIidXmlDomDocument2,
                                      reinterpret_cast<void**>(document2.GetAddressOf()))))
    return;
  ScopedBstr name(L"ProhibitDTD");
  const ScopedVariant on = ScopedVariant::Boolean(true);
  if (name) document2->setProperty(name.get(), *on.get());
}

}  // namespace

// The class behind the ProgID, looked up in the registry until a lookup succeeds, then kept: it
// does not change while the process runs, and every document of every request needs it. (A
// lookup can fail on a thread that has not initialised COM; that must not stay the answer.)
HRESULT DomDocumentClass(CLSID& clsid) {
  static std::mutex guard;
  static CLSID found = CLSID_NULL;
  static bool known = false;
  std::lock_guard<std::mutex> lock(guard);
  if (!known) {
    const HRESULT hr = CLSIDFromProgID(L"MSXML2.DOMDocument", &found);
    if (FAILED(hr)) return hr;
    known = true;
  }
  clsid = found;
  return S_OK;
}

namespace {

constexpr DWORD kDomContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

// This thread's class factory of the DOM, kept while the thread holds its caches
// (framework/thread_caches.h): asking COM for it is most of the cost of a new document.
thread_local IClassFactory* tDomFactory = nullptr;

void ReleaseDomFactory() {
  IClassFactory* factory = tDomFactory;
  tDomFactory = nullptr;
  if (factory != nullptr) factory->Release();
}

// The factory to make a document with: this thread's, filled now if it holds its caches and has
// none yet, else (no hold) one for this document alone.
HRESULT GetDomFactory(ComPtr<IClassFactory>& factory) {
  factory.Reset();
  if (tDomFactory != nullptr) {
    factory = tDomFactory;
    return S_OK;
  }
  CLSID clsid;
  HRESULT hr = DomDocumentClass(clsid);
  if (FAILED(hr)) return hr;
  hr = CoGetClassObject(clsid, kDomContext, nullptr, IID_IClassFactory,
                        reinterpret_cast<void**>(factory.GetAddressOf()));
  if (FAILED(hr)) return hr;
  if (!factory) return E_POINTER;
  if (KeepUntilThreadCachesRelease(&ReleaseDomFactory)) {
    tDomFactory = factory.Get();
    tDomFactory->AddRef();
  }
  return S_OK;
}

}  // namespace

HRESULT PrepareDomDocumentFactory() {
  if (!ThreadCachesHeld()) return S_FALSE;
  ComPtr<IClassFactory> factory;
  return GetDomFactory(factory);
}

HRESULT CreateDomDocument(ComPtr<IXMLDOMDocument>& document) {
  document.Reset();
  ComPtr<IClassFactory> factory;
  HRESULT hr = GetDomFactory(factory);
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> unknown;
  hr = factory->CreateInstance(nullptr, IID_IUnknown,
                               reinterpret_cast<void**>(unknown.GetAddressOf()));
  if (FAILED(hr)) return hr;
  if (!unknown) return E_POINTER;
  hr = OleRun(unknown.Get());
  if (FAILED(hr)) return hr;
  hr = unknown->QueryInterface(IID_IXMLDOMDocument,
                               reinterpret_cast<void**>(document.GetAddressOf()));
  if (FAILED(hr)) return hr;
  return document ? S_OK : E_POINTER;
}

HRESULT ParseXml(IXMLDOMDocument* document, const std::string& xml, std::string& parseError) {
  if (!document) return E_POINTER;
  RefuseExternalContent(document);

  // The document may carry a card's track or keys: its wide copy is wiped when it goes.
  std::wstring wide = ToWide(xml);
  struct WipeWide {
    std::wstring& text;
    ~WipeWide() { WipeText(text); }
  } wipeWide{wide};
  const size_t doctype = wide.find(L"<!DOCTYPE");
  if (doctype != std::wstring::npos) {
    parseError = ParseErrorMessage(LineAt(wide, doctype), "DTD is prohibited.");
    return S_FALSE;
  }

  ScopedBstr text;
  text.reset(SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size())));
  if (!text) return E_OUTOFMEMORY;
  VARIANT_BOOL parsed = VARIANT_FALSE;
  HRESULT hr = document->loadXML(text.get(), &parsed);
  if (FAILED(hr)) return hr;
  if (parsed == VARIANT_TRUE) return S_OK;

  ComPtr<IXMLDOMParseError> error;
  hr = document->get_parseError(error.GetAddressOf());
  if (FAILED(hr)) return hr;
  if (!error) return E_POINTER;
  long line = 0;
  hr = error->get_line(&line);
  if (FAILED(hr)) return hr;
  ScopedBstr reason;
  hr = error->get_reason(reason.put());
  if (FAILED(hr)) return hr;
  parseError = ParseErrorMessage(line, BstrToAnsi(reason.get()));
  return S_FALSE;
}

HRESULT FindFirstElement(IXMLDOMNode* root, const std::string& name, ComPtr<IXMLDOMNode>& node) {
  node.Reset();
  if (!root) return E_POINTER;
  ScopedBstr query("//" + name);
  if (!query) return E_OUTOFMEMORY;
  HRESULT hr = root->selectSingleNode(query.get(), node.GetAddressOf());
  if (FAILED(hr)) return hr;
  return node ? S_OK : S_FALSE;
}

bool LookupMatches(const std::string& nodeName, const std::string& name) {
  return nodeName == name;
}

HRESULT GetNodeText(IXMLDOMNode* node, std::string& text) {
  if (!node) return E_POINTER;
  ScopedBstr value;
  HRESULT hr = node->get_text(value.put());
  if (FAILED(hr)) return hr;
  text = BstrToAnsi(value.get());
  return S_OK;
}

HRESULT GetNodeValue(IXMLDOMNode* node, std::string& value) {
  if (!node) return E_POINTER;
  ScopedVariant v;
  HRESULT hr = node->get_nodeValue(v.put());
  if (FAILED(hr)) return hr;
  value = v.type() == VT_BSTR ? BstrToAnsi(V_BSTR(v.get())) : std::string();
  return S_OK;
}

HRESULT AppendNodeValue(IXMLDOMNode* node, std::string& out, bool escaped) {
  if (!node) return E_POINTER;
  ScopedVariant v;
  HRESULT hr = node->get_nodeValue(v.put());
  if (FAILED(hr)) return hr;
  if (v.type() != VT_BSTR) return S_OK;
  const wchar_t* text = V_BSTR(v.get());
  const size_t length = text ? SysStringLen(V_BSTR(v.get())) : 0;
  unsigned bits = 0;
  for (size_t i = 0; i < length; ++i) bits |= static_cast<unsigned>(text[i]);
  if (bits >= 0x80) {
    // Not plain ASCII: the code page's conversion, as GetNodeValue makes it.
    std::string value = ToAnsi(text, length);
    if (escaped) {
      AppendEscapedXmlText(out, value);
    } else {
      AppendWiped(out, value);
    }
    WipeText(value);
    return S_OK;
  }
  // ASCII is the same in every ANSI code page: its characters go in as they are.
  ReserveWiped(out, length);
  out.resize(out.size() + length);
  char* to = out.data() + out.size() - length;
  if (!escaped) {
    for (size_t i = 0; i < length; ++i) to[i] = static_cast<char>(text[i]);
    return S_OK;
  }
  size_t i = 0;
  for (; i < length && text[i] != L'&' && text[i] != L'<' && text[i] != L'>'; ++i)
    to[i] = static_cast<char>(text[i]);
  if (i == length) return S_OK;
  // A character to escape: the rest goes through the escaping, one character at a time.
  out.resize(out.size() - (length - i));
  for (; i < length; ++i) {
    switch (text[i]) {
      case L'&': AppendWiped(out, "&amp;"); break;
      case L'<': AppendWiped(out, "&lt;"); break;
      case L'>': AppendWiped(out, "&gt;"); break;
      default: AppendWiped(out, static_cast<char>(text[i])); break;
    }
  }
  return S_OK;
}

HRESULT GetNodeName(IXMLDOMNode* node, std::string& name) {
  if (!node) return E_POINTER;
  ScopedBstr value;
  HRESULT hr = node->get_nodeName(value.put());
  if (FAILED(hr)) return hr;
  name = BstrToAnsi(value.get());
  return S_OK;
}

HRESULT DetachFromParent(IXMLDOMNode* node) {
  if (!node) return E_POINTER;
  ComPtr<IXMLDOMNode> parent;
  HRESULT hr = node->get_parentNode(parent.GetAddressOf());
  if (FAILED(hr) || !parent) return hr;
  ComPtr<IXMLDOMNode> removed;
  return parent->removeChild(node, removed.GetAddressOf());
}

std::string ComErrorText(HRESULT hr) {
  ScopedLocalMem<char> buffer;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<char*>(buffer.put()), 0, nullptr);
  if (length == 0 || !buffer) return ComErrorFallbackText(hr);
  std::string message(buffer.get(), length);
  if (message.size() >= 2 && message.compare(message.size() - 2, 2, "\r\n") == 0)
    message.resize(message.size() - 2);
  return message;
}

std::string ComErrorFallbackText(HRESULT hr) {
  const unsigned long code = static_cast<unsigned long>(hr);
  char text[40];
  if (code > 0x80040200UL && code <= 0x8004FFFFUL)
    std::snprintf(text, sizeof text, "IDispatch error #%d", static_cast<int>(code - 0x80040200UL));
  else
    std::snprintf(text, sizeof text, "Unknown error 0x%0lX", code);
  return text;
}

}  // namespace quillet
