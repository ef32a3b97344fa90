// RequestInspector: the current request, its server overrides and its flattened wire form.
#include "xml/request_inspector.h"

#include <algorithm>
#include <cstddef>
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

// TakeOverride for an element the walk found. False also when the element stays where it is:
// the walk left it out, so its pairs no longer hold.
bool TakeFound(IXMLDOMNode* node, std::string& text) {
  if (FAILED(GetNodeText(node, text))) return false;
  return SUCCEEDED(DetachFromParent(node));
}

// The elements the lookups "//IpAddress" and then "//IpPort" would take out, found on the walk:
// the first IpAddress in document order, and the first IpPort outside it (the address goes
// first, and whatever it holds goes with it).
struct Overrides {
  ComPtr<IXMLDOMNode> address;
  ComPtr<IXMLDOMNode> port;
};

// Visits every node below and including start, depth first in document order, and appends
// what each contributes: the request type for TStream, a pair for a text node, named by the node
// that holds it. A request type naming the control's maker is never passed on. Walked without
// recursion so that no request is too deep to flatten, and with the names of the open nodes kept
// on the way down, so that no node is asked twice.
//
// With found, the walk also finds the overrides and flattens the document as it is once they
// are taken out: nothing below them is written, and a TStream's request type is its first child
// that stays. The port is walked only while the address is still to be found, as it may hold it.
HRESULT Flatten(IXMLDOMNode* start, std::string& flat, Overrides* found) {
  struct Open {
    ComPtr<IXMLDOMNode> node;
    std::string name;
    bool quiet;        // an override or inside one: nothing below it is written
    bool typePending;  // a TStream whose request type is still to be written
  };
  std::vector<Open> open;
  ComPtr<IXMLDOMNode> node = start;
  for (;;) {
    DOMNodeType type;
    HRESULT hr = node->get_nodeType(&type);
    if (FAILED(hr)) return hr;
    // A text node never has children: the one call it would cost, for every text, is saved.
    ComPtr<IXMLDOMNode> child;
    if (type != NODE_TEXT && FAILED(hr = node->get_firstChild(child.GetAddressOf()))) return hr;
    std::string name;
    if (type == NODE_ELEMENT || child) {
      if (FAILED(hr = GetNodeName(node.Get(), name))) return hr;
    }
    bool taken = false;
    if (found != nullptr && type == NODE_ELEMENT) {
      if (!found->address && LookupMatches(name, "IpAddress")) {
        found->address = node;
        taken = true;
        child.Reset();
      } else if (!found->port && LookupMatches(name, "IpPort")) {
        found->port = node;
        taken = true;
        if (found->address) child.Reset();
      }
    }
    const bool quiet = taken || (!open.empty() && open.back().quiet);
    if (!taken && !open.empty() && open.back().typePending) {
      std::string requestType = name;
      if (type != NODE_ELEMENT && !child) {
        if (FAILED(hr = GetNodeName(node.Get(), requestType))) return hr;
      }
      if (requestType.find("Corvane") != std::string::npos) requestType = "Invalid";
      AppendPair(flat, open.back().name, requestType);
      open.back().typePending = false;
    }
    if (type == NODE_TEXT && !quiet) {
      if (open.empty()) return E_POINTER;  // a text node always has a parent
      AppendWiped(flat, open.back().name);
      AppendWiped(flat, '=');
      if (FAILED(hr = AppendNodeValue(node.Get(), flat, false))) return hr;
      AppendWiped(flat, kFieldSeparator);
    }
    if (child) {
      const bool typePending = !quiet && type == NODE_ELEMENT && name == "TStream";
      open.push_back(Open{std::move(node), std::move(name), quiet, typePending});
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

// Drops what was appended to flat after its first kept characters, wiping it.
void DropAfter(std::string& flat, size_t kept) {
  if (flat.size() <= kept) return;
  std::fill(flat.begin() + static_cast<std::ptrdiff_t>(kept), flat.end(), '\0');
  flat.resize(kept);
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

    // The overrides address the server, not the payment: one walk finds them and flattens the
    // rest. Their texts are read as the lookups read them, the address first and the port once
    // the address is gone.
    const size_t kept = flatRequest.size();
    // Seldom longer than the document; growing by doubling would copy (and wipe) it many times.
    if (flatRequest.capacity() < kept + xmlCommand.size()) {
      std::string larger;
      larger.reserve(kept + xmlCommand.size());
      larger.assign(flatRequest);
      WipeText(flatRequest);
      flatRequest.swap(larger);
    }
    Overrides found;
    bool walked = SUCCEEDED(Flatten(document.Get(), flatRequest, &found));
    std::string text;
    bool addressTaken = false;
    if (walked && found.address) {
      addressTaken = TakeFound(found.address.Get(), text);
      if (addressTaken) ipAddress = text;
      walked = addressTaken;
    }
    if (walked && found.port) {
      walked = TakeFound(found.port.Get(), text);
      if (walked) ipPort = ReadRequestPort(text);
    }
    if (walked) return true;

    // An override whose text could not be read stays in the document, and a walk that failed
    // is not the end yet: the lookups settle what is left and the document is flattened as they
    // leave it.
    DropAfter(flatRequest, kept);
    if (!addressTaken && TakeOverride(document.Get(), "IpAddress", text)) ipAddress = text;
    if (TakeOverride(document.Get(), "IpPort", text)) ipPort = ReadRequestPort(text);
    if (FAILED(Flatten(document.Get(), flatRequest, nullptr))) return Fail("Error parsing XML!");
    return true;
  } catch (...) {
    return Fail("Load Failure");
  }
}

}  // namespace quillet
