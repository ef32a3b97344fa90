// RequestInspector: the current request, its server overrides and its flattened wire form.
#include "xml/request_inspector.h"

#include <climits>
#include <cstdlib>
#include <utility>

#include "xml/dom_support.h"

using Microsoft::WRL::ComPtr;

namespace quillet {
namespace {

constexpr char kFieldSeparator = '\x1C';

void AppendPair(std::string& flat, const std::string& name, const std::string& value) {
  flat += name;
  flat += '=';
  flat += value;
  flat += kFieldSeparator;
}

// A port text read as a decimal number: leading blanks and one sign allowed, reading stops at
// the first non-digit, no digits give 0 (no override).
int ReadPort(const std::string& text) {
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// Takes the first element called name out of the document and returns its text. The overrides
// are optional, so nothing that goes wrong here stops the request.
bool TakeOverride(IXMLDOMDocument* document, const char* name, std::string& text) {
  ComPtr<IXMLDOMNode> node;
  if (FindFirstElement(document, name, node) != S_OK) return false;
  if (FAILED(GetNodeText(node.Get(), text))) return false;
  DetachFromParent(node.Get());
  return true;
}

// Appends what one node contributes: the request type for TStream, a pair for a text node.
// A request type naming the control's maker is never passed on.
HRESULT VisitNode(IXMLDOMNode* node, std::string& flat) {
  DOMNodeType type;
  HRESULT hr = node->get_nodeType(&type);
  if (FAILED(hr)) return hr;
  std::string name;
  std::string value;
  if (type == NODE_ELEMENT) {
    if (FAILED(hr = GetNodeName(node, name))) return hr;
    if (name != "TStream") return S_OK;
    ComPtr<IXMLDOMNode> first;
    if (FAILED(hr = node->get_firstChild(first.GetAddressOf()))) return hr;
    if (!first) return S_OK;
    if (FAILED(hr = GetNodeName(first.Get(), value))) return hr;
    if (value.find("Corvane") != std::string::npos) value = "Invalid";
    AppendPair(flat, name, value);
    return S_OK;
  }
  if (type != NODE_TEXT) return S_OK;
  ComPtr<IXMLDOMNode> parent;
  if (FAILED(hr = node->get_parentNode(parent.GetAddressOf()))) return hr;
  if (!parent) return E_POINTER;
  if (FAILED(hr = GetNodeName(parent.Get(), name))) return hr;
  if (FAILED(hr = GetNodeValue(node, value))) return hr;
  AppendPair(flat, name, value);
  return S_OK;
}

// Visits every node below and including start, depth first in document order. Walked without
// recursion so that no request is too deep to flatten.
HRESULT Flatten(IXMLDOMNode* start, std::string& flat) {
  ComPtr<IXMLDOMNode> node = start;
  int depth = 0;
  for (;;) {
    HRESULT hr = VisitNode(node.Get(), flat);
    if (FAILED(hr)) return hr;
    ComPtr<IXMLDOMNode> next;
    if (FAILED(hr = node->get_firstChild(next.GetAddressOf()))) return hr;
    if (next) {
      node = std::move(next);
      ++depth;
      continue;
    }
    // Climb until a node with a next sibling, or back at the start.
    for (;;) {
      if (depth == 0) return S_OK;
      if (FAILED(hr = node->get_nextSibling(next.GetAddressOf()))) return hr;
      if (next) break;
      if (FAILED(hr = node->get_parentNode(next.GetAddressOf()))) return hr;
      if (!next) return E_POINTER;
      node = std::move(next);
      --depth;
    }
    node = std::move(next);
  }
}

}  // namespace

void RequestInspector::Reset() {
  ipPort = 0;
  ipAddress.clear();
  flatRequest.clear();
  clientServerPassword.clear();
  xmlCommand.clear();
  errorText.clear();
}

bool RequestInspector::Fail(std::string text) {
  errorText = std::move(text);
  return false;
}

bool RequestInspector::Inspect() {
  try {
    ComPtr<IXMLDOMDocument> document;
    HRESULT hr = CreateDomDocument(document);
    if (FAILED(hr)) return Fail(ComErrorText(hr));
    std::string parseError;
    hr = ParseXml(document.Get(), xmlCommand, parseError);
    if (FAILED(hr)) return Fail(ComErrorText(hr));
    if (hr == S_FALSE) return Fail(std::move(parseError));

    // The overrides address the server, not the payment: they are taken out before flattening.
    std::string text;
    if (TakeOverride(document.Get(), "IpAddress", text)) ipAddress = text;
    if (TakeOverride(document.Get(), "IpPort", text)) ipPort = ReadPort(text);

    if (FAILED(Flatten(document.Get(), flatRequest))) return Fail("Error parsing XML!");
    return true;
  } catch (...) {
    return Fail("Load Failure");
  }
}

}  // namespace quillet
