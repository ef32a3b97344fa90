// XmlDocument: one parsed document behind name-based operations, written back in indented form.
#include "xml/xml_document.h"

#include <utility>

#include "framework/scoped_com.h"
#include "xml/dom_support.h"
#include "xml/xml_text.h"

using Microsoft::WRL::ComPtr;

namespace quillet {
namespace {

constexpr char kNotLoaded[] = "Failed - No XML Document Loaded!";
constexpr char kNoParser[] =
    "Failed to Load 'MSXML3.dll' you may need to reinstall the product - Fatal Error!";
constexpr char kParentNotFound[] = "Parent NOT found!";

HRESULT NodeType(IXMLDOMNode* node, DOMNodeType& type) { return node->get_nodeType(&type); }

HRESULT HasChildren(IXMLDOMNode* node, bool& has) {
  VARIANT_BOOL value = VARIANT_FALSE;
  HRESULT hr = node->hasChildNodes(&value);
  has = value == VARIANT_TRUE;
  return hr;
}

// Writes what an element contributes on arriving at it (down) or on coming back to it from its
// last child (up). Text stays on the line of its element; an element holding elements gets
// its closing tag on a line of its own.
HRESULT WriteElement(IXMLDOMNode* element, int depth, bool down, bool hasChildren,
                     std::string& out) {
  std::string name;
  HRESULT hr = GetNodeName(element, name);
  if (FAILED(hr)) return hr;
  const std::string indent = "\r\n" + std::string(static_cast<size_t>(depth), '\t');
  if (down) {
    out += indent + "<" + name + ">";
    if (!hasChildren) out += "</" + name + ">";
    return S_OK;
  }
  if (!hasChildren) return S_OK;
  ComPtr<IXMLDOMNode> first;
  hr = element->get_firstChild(first.GetAddressOf());
  if (FAILED(hr)) return hr;
  if (!first) return E_POINTER;
  DOMNodeType firstType;
  hr = NodeType(first.Get(), firstType);
  if (FAILED(hr)) return hr;
  if (firstType != NODE_TEXT) out += indent;
  out += "</" + name + ">";
  return S_OK;
}

// The indented form, walked without recursion so that no document is too deep to write.
HRESULT WriteIndented(IXMLDOMDocument* document, std::string& out) {
  ComPtr<IXMLDOMElement> root;
  HRESULT hr = document->get_documentElement(root.GetAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMNode> node = root;
  int depth = 0;
  bool down = true;
  while (node) {
    DOMNodeType type;
    bool hasChildren = false;
    if (FAILED(hr = NodeType(node.Get(), type))) return hr;
    if (FAILED(hr = HasChildren(node.Get(), hasChildren))) return hr;
    if (type == NODE_ELEMENT) {
      hr = WriteElement(node.Get(), depth, down, hasChildren, out);
    } else if (type == NODE_TEXT && down) {
      std::string value;
      hr = GetNodeValue(node.Get(), value);
      out += EscapeXmlText(value);
    }
    if (FAILED(hr)) return hr;

    ComPtr<IXMLDOMNode> next;
    if (hasChildren && down) {
      if (FAILED(hr = node->get_firstChild(next.GetAddressOf()))) return hr;
      if (!next) return E_POINTER;
      ++depth;
    } else {
      if (FAILED(hr = node->get_nextSibling(next.GetAddressOf()))) return hr;
      down = true;
      if (!next) {
        if (FAILED(hr = node->get_parentNode(next.GetAddressOf()))) return hr;
        --depth;
        down = false;
      }
    }
    node = std::move(next);
  }
  return S_OK;
}

}  // namespace

XmlDocument::XmlDocument() = default;
XmlDocument::~XmlDocument() = default;

bool XmlDocument::CheckLoaded() { return loaded ? true : Fail(kNotLoaded); }

bool XmlDocument::Fail(std::string text) {
  errorText = std::move(text);
  return false;
}

bool XmlDocument::FailWithCom(HRESULT hr) { return Fail(ComErrorText(hr)); }

bool XmlDocument::Load(const std::string& xml) {
  document.Reset();
  loaded = false;
  try {
    if (FAILED(CreateDomDocument(document))) return Fail(kNoParser);
    // Counted as loaded before parsing: a text that fails to parse leaves an empty document.
    loaded = true;
    std::string parseError;
    const HRESULT hr = ParseXml(document.Get(), xml, parseError);
    if (FAILED(hr)) return FailWithCom(hr);
    if (hr == S_FALSE) return Fail(std::move(parseError));
    return true;
  } catch (...) {
    return Fail("ATL/COM Error parsing XML");
  }
}

bool XmlDocument::GetXml(std::string& out) {
  if (!CheckLoaded()) return false;
  try {
    std::string text = "<?xml version=\"1.0\"?>";
    const HRESULT hr = WriteIndented(document.Get(), text);
    if (FAILED(hr)) return FailWithCom(hr);
    text += "\r\n";
    out = std::move(text);
    return true;
  } catch (...) {
    return Fail("Load Failure");
  }
}

bool XmlDocument::GetRequestType(std::string& out) {
  out.clear();
  if (!CheckLoaded()) return false;
  try {
    ComPtr<IXMLDOMNode> stream;
    HRESULT hr = FindFirstElement(document.Get(), "TStream", stream);
    if (FAILED(hr)) return FailWithCom(hr);
    if (!stream) return Fail("TStream NOT Found.");
    ComPtr<IXMLDOMNode> type;
    hr = stream->get_firstChild(type.GetAddressOf());
    if (FAILED(hr)) return FailWithCom(hr);
    if (!type) return Fail("TStream Type NOT Found.");
    hr = GetNodeName(type.Get(), out);
    if (FAILED(hr)) return FailWithCom(hr);
    return true;
  } catch (...) {
    return Fail("Failure");
  }
}

bool XmlDocument::GetValue(const std::string& name, std::string& out, bool remove) {
  out.clear();
  if (!CheckLoaded()) return false;
  try {
    ComPtr<IXMLDOMNode> node;
    HRESULT hr = FindFirstElement(document.Get(), name, node);
    if (FAILED(hr)) return FailWithCom(hr);
    if (!node) return Fail(name + " Not Found in XML Document.");
    if (FAILED(hr = GetNodeText(node.Get(), out))) return FailWithCom(hr);
    if (remove && FAILED(hr = DetachFromParent(node.Get()))) return FailWithCom(hr);
    return true;
  } catch (...) {
    return Fail("Failure");
  }
}

bool XmlDocument::RemoveNode(const std::string& name) {
  if (!CheckLoaded()) return false;
  try {
    ComPtr<IXMLDOMNode> node;
    HRESULT hr = FindFirstElement(document.Get(), name, node);
    if (FAILED(hr)) return FailWithCom(hr);
    if (!node) return Fail(name + " Not Found in Document.");
    if (FAILED(hr = DetachFromParent(node.Get()))) return FailWithCom(hr);
    return true;
  } catch (...) {
    return Fail("Failure");
  }
}

bool XmlDocument::AddNode(const std::string& parent, const std::string& name,
                          const std::string& value) {
  return AppendChild(parent, name, &value);
}

bool XmlDocument::AddElement(const std::string& parent, const std::string& name) {
  return AppendChild(parent, name, nullptr);
}

bool XmlDocument::SetValue(const std::string& parent, const std::string& name,
                           const std::string& value) {
  RemoveNode(name);
  return AddNode(parent, name, value);
}

// The element goes in before its text, so a failure to make the text leaves it there empty.
bool XmlDocument::AppendChild(const std::string& parent, const std::string& name,
                              const std::string* value) {
  if (!CheckLoaded()) return false;
  try {
    ComPtr<IXMLDOMNode> parentNode;
    HRESULT hr = FindFirstElement(document.Get(), parent, parentNode);
    if (FAILED(hr)) return FailWithCom(hr);
    if (!parentNode) return Fail(kParentNotFound);

    ScopedBstr tag(name);
    if (!tag) return FailWithCom(E_OUTOFMEMORY);
    ComPtr<IXMLDOMElement> element;
    if (FAILED(hr = document->createElement(tag.get(), element.GetAddressOf())))
      return FailWithCom(hr);
    if (!element) return true;
    ComPtr<IXMLDOMNode> added;
    if (FAILED(hr = parentNode->appendChild(element.Get(), added.GetAddressOf())))
      return FailWithCom(hr);
    if (!value) return true;

    ScopedBstr data(*value);
    if (!data) return FailWithCom(E_OUTOFMEMORY);
    ComPtr<IXMLDOMText> text;
    if (FAILED(hr = document->createTextNode(data.get(), text.GetAddressOf())))
      return FailWithCom(hr);
    if (!text) return FailWithCom(E_POINTER);
    ComPtr<IXMLDOMNode> addedText;
    if (FAILED(hr = element->appendChild(text.Get(), addedText.GetAddressOf())))
      return FailWithCom(hr);
    return true;
  } catch (...) {
    return Fail("Failure");
  }
}

}  // namespace quillet
