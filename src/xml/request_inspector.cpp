// RequestInspector: the current request, its server overrides and its flattened wire form.
#include "xml/request_inspector.h"

#include <utility>
#include <vector>

#include "core/server_address.h"
#include "core/wiped_text.h"
#include "xml/dom_support.h"

using Microsoft::WRL::ComPtr;

namespace quillet {
namespace {

constexpr char kFieldSeparator = '\x1C';

// The pairs carry the card's track: a flat text that outgrows its buffer wipes the old one.
void AppendPair(std::string& flat, const std::string& name, const std::string& value) {
  AppendWiped(flat, name);
  AppendWiped(flat, '=');
  AppendWiped(flat, value);
  AppendWiped(flat, kFieldSeparator);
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

// Visits every node below and including start, depth first in document order, and appends
// what each contributes: the request type for TStream, a pair for a text node, named by the node
// that holds it. A request type naming the control's maker is never passed on. Walked without
// recursion so that no request is too deep to flatten, and with the names of the open nodes kept
// on the way down, so that no node is asked twice.
HRESULT Flatten(IXMLDOMNode* start, std::string& flat) {
  struct Open {
    ComPtr<IXMLDOMNode> node;
    std::string name;
  };
  std::vector<Open> open;
  ComPtr<IXMLDOMNode> node = start;
  for (;;) {
    DOMNodeType type;
    HRESULT hr = node->get_nodeType(&type);
    if (FAILED(hr)) return hr;
    ComPtr<IXMLDOMNode> child;
    if (FAILED(hr = node->get_firstChild(child.GetAddressOf()))) return hr;
    std::string name;
    if (type == NODE_ELEMENT || child) {
      if (FAILED(hr = GetNodeName(node.Get(), name))) return hr;
    }
    if (type == NODE_ELEMENT && name == "TStream" && child) {
      std::string requestType;
      if (FAILED(hr = GetNodeName(child.Get(), requestType))) return hr;
      if (requestType.find("Corvane") != std::string::npos) requestType = "Invalid";
      AppendPair(flat, name, requestType);
    } else if (type == NODE_TEXT) {
      if (open.empty()) return E_POINTER;  // a text node always has a parent
      std::string value;
      if (FAILED(hr = GetNodeValue(node.Get(), value))) return hr;
      AppendPair(flat, open.back().name, value);
      WipeText(value);
    }
    if (child) {
      open.push_back(Open{std::move(node), std::move(name)});
      node = std::move(child);
      continue;
    }
    // Climb until a node with a next sibling, or back at the start.
    for (;;) {
      if (open.empty()) return S_OK;
      ComPtr<IXMLDOMNode> next;
      if (FAILED(hr = node->get_nextSibling(next.GetAddressOf()))) return hr;
      if (next) {
        node = std::move(next);
        break;
      }
      node = std::move(open.back().node);
      open.pop_back();
    }
  }
}

}  // namespace

void RequestInspector::Reset() {
  ipPort = 0;
  ipAddress.clear();
  WipeText(flatRequest);
  WipeText(clientServerPassword);
  WipeText(xmlCommand);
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
    if (TakeOverride(document.Get(), "IpPort", text)) ipPort = ReadRequestPort(text);

    if (FAILED(Flatten(document.Get(), flatRequest))) return Fail("Error parsing XML!");
    return true;
  } catch (...) {
    return Fail("Load Failure");
  }
}

}  // namespace quillet
