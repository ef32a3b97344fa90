// XmlDocument: one parsed document behind name-based operations, written back in indented form.
#include "xml/xml_document.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "core/wiped_text.h"
#include "framework/scoped_com.h"
#include "framework/text.h"
#include "xml/dom_support.h"
#include "xml/xml_text.h"

using Microsoft::WRL::ComPtr;

namespace quillet {
namespace {

constexpr char kNotLoaded[] = "Failed - No XML Document Loaded!";
constexpr char kNoParser[] =
    "Failed to Load 'MSXML3.dll' you may need to reinstall the product - Fatal Error!";
constexpr char kParentNotFound[] = "Parent NOT found!";

// Whether first (an element's first child) is a text node with no sibling after it.
bool HoldsOneTextNode(IXMLDOMNode* first) {
  DOMNodeType type;
  if (FAILED(first->get_nodeType(&type)) || type != NODE_TEXT) return false;
  ComPtr<IXMLDOMNode> next;
  return SUCCEEDED(first->get_nextSibling(next.GetAddressOf())) && !next;
}

// SetValue(parent, name, value) made on the way out instead of in the document: the first
// element called name is left out with all it holds, and <name>value</name> is written as the
// last child of the first element called parent that stays.
struct Replacement {
  const std::string& parent;
  const std::string& name;
  std::string value;  // as the DOM would hand it back
  bool removed = false;
  bool placed = false;
};

// The indented form: an element on a line of its own, indented by its depth; text stays on the
// line of its element, and an element whose first child is not text gets its closing tag on a
// line of its own. Walked without recursion, so that no document is too deep to write, and with
// what each open element needs for its closing tag kept on the way down, so that no node is
// asked twice.
//
// With a redaction, the text below an element it names is written as the redaction says; an
// element inherits the strongest rule of the elements around it. With a replacement, the
// document is written as it would be after that edit; an element whose only children were left
// out is written as an empty one.
HRESULT WriteIndented(IXMLDOMDocument* document, std::string& out,
                      const TextRedaction* redaction, Replacement* replacement = nullptr) {
  ComPtr<IXMLDOMElement> root;
  HRESULT hr = document->get_documentElement(root.GetAddressOf());
  if (FAILED(hr)) return hr;
  struct Open {
    ComPtr<IXMLDOMNode> node;
    std::string name;
    bool textFirst;
    int rule;
    bool empty;   // no child written yet
    bool placed;  // the replacement's element closes this one
  };
  std::vector<Open> open;
  // The document may carry a card's track or keys: every piece goes in through AppendWiped,
  // so no buffer the text outgrows is freed with them in it.
  // Each piece below is put in place after one look at the room it needs.
  auto indent = [&](size_t depth) {
    ReserveWiped(out, 2 + depth);
    const size_t at = out.size();
    out.resize(at + 2 + depth, '\t');
    out[at] = '\r';
    out[at + 1] = '\n';
  };
  auto tag = [&](std::string_view start, const std::string& tagName) {
    const size_t count = start.size() + tagName.size() + 1;
    ReserveWiped(out, count);
    const size_t at = out.size();
    out.resize(at + count);
    char* to = out.data() + at;
    std::memcpy(to, start.data(), start.size());
    std::memcpy(to + start.size(), tagName.data(), tagName.size());
    to[count - 1] = '>';
  };
  auto place = [&](size_t depth) {
    indent(depth);
    tag("<", replacement->name);
    AppendEscapedXmlText(out, replacement->value);
    tag("</", replacement->name);
  };
  ComPtr<IXMLDOMNode> node = root;
  while (node) {
    DOMNodeType type;
    if (FAILED(hr = node->get_nodeType(&type))) return hr;
    std::string name;
    if (type == NODE_ELEMENT && FAILED(hr = GetNodeName(node.Get(), name))) return hr;
    bool left = false;
    if (replacement != nullptr && type == NODE_ELEMENT && !replacement->removed &&
        LookupMatches(name, replacement->name)) {
      replacement->removed = true;
      left = true;
    }
    if (!left && !open.empty() && open.back().empty) {
      open.back().textFirst = type == NODE_TEXT;
      open.back().empty = false;
    }
    ComPtr<IXMLDOMNode> child;
    if (left) {
      // Left out with all it holds: the next node that stays is its parent's first child.
    } else if (type == NODE_ELEMENT) {
      const bool placed = replacement != nullptr && !replacement->placed &&
                          LookupMatches(name, replacement->parent);
      if (placed) replacement->placed = true;
      if (FAILED(hr = node->get_firstChild(child.GetAddressOf()))) return hr;
      indent(open.size());
      tag("<", name);
      if (!child && placed) {
        place(open.size() + 1);
        indent(open.size());
      }
      if (!child) tag("</", name);
      if (child) {
        int rule = open.empty() ? 0 : open.back().rule;
        if (redaction != nullptr) {
          const int own = redaction->RuleFor(name);
          if (own > rule) rule = own;
          if (own != 0 && !HoldsOneTextNode(child.Get())) rule = redaction->RuleForPieces(rule);
        }
        open.push_back(Open{std::move(node), std::move(name), false, rule, true, placed});
      }
    } else if (type == NODE_TEXT) {
      const int rule = open.empty() ? 0 : open.back().rule;
      if (rule == 0) {
        if (FAILED(hr = AppendNodeValue(node.Get(), out, true))) return hr;
      } else {
        std::string value;
        if (FAILED(hr = GetNodeValue(node.Get(), value))) return hr;
        std::string redacted = redaction->Apply(rule, value);
        WipeText(value);
        AppendEscapedXmlText(out, redacted);
        WipeText(redacted);
      }
    } else if (FAILED(hr = node->get_firstChild(child.GetAddressOf()))) {
      return hr;
    } else if (child) {
      // Another kind of node with children (none in a request): walked, written as nothing.
      const int rule = open.empty() ? 0 : open.back().rule;
      open.push_back(Open{std::move(node), std::string(), true, rule, true, false});
    }
    if (child) {
      node = std::move(child);
      continue;
    }
    // On to the next sibling, closing every element left on the way up.
    for (;;) {
      ComPtr<IXMLDOMNode> next;
      if (FAILED(hr = node->get_nextSibling(next.GetAddressOf()))) return hr;
      if (next) {
        node = std::move(next);
        break;
      }
      if (open.empty()) {
        node.Reset();
        break;
      }
      Open done = std::move(open.back());
      open.pop_back();
      if (!done.name.empty()) {
        if (done.placed) place(open.size() + 1);
        if (done.placed ? done.empty || !done.textFirst : !done.empty && !done.textFirst)
          indent(open.size());
        tag("</", done.name);
      }
      node = std::move(done.node);
    }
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

bool XmlDocument::GetXml(std::string& out) { return GetRedactedXml(out, nullptr); }

bool XmlDocument::GetRedactedXml(std::string& out, const TextRedaction* redaction) {
  if (!CheckLoaded()) return false;
  try {
    std::string text = "<?xml version=\"1.0\"?>";
    const HRESULT hr = WriteIndented(document.Get(), text, redaction);
    if (FAILED(hr)) return FailWithCom(hr);
    AppendWiped(text, "\r\n");
    WipeText(out);
    out.swap(text);
    return true;
  } catch (...) {
    return Fail("Load Failure");
  }
}

bool XmlDocument::GetXmlWithValue(const std::string& parent, const std::string& name,
                                  const std::string& value, std::string& out) {
  if (!CheckLoaded()) return false;
  try {
    // The value goes through the same conversions as a text node's would.
    Replacement replacement{parent, name, std::string()};
    ScopedBstr data(value);
    if (!data) return FailWithCom(E_OUTOFMEMORY);
    replacement.value = BstrToAnsi(data.get());
    std::string text = "<?xml version=\"1.0\"?>";
    const HRESULT hr = WriteIndented(document.Get(), text, nullptr, &replacement);
    if (FAILED(hr)) return FailWithCom(hr);
    if (!replacement.placed) {
      WipeText(text);
      return Fail(kParentNotFound);
    }
    AppendWiped(text, "\r\n");
    WipeText(out);
    out.swap(text);
    return true;
  } catch (...) {
    return Fail("Failure");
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

namespace {

// Every element called name below root, in document order.
HRESULT SelectAll(IXMLDOMDocument* root, const std::string& name, ComPtr<IXMLDOMNodeList>& list) {
  ScopedBstr query("//" + name);
  if (!query) return E_OUTOFMEMORY;
  return root->selectNodes(query.get(), list.ReleaseAndGetAddressOf());
}

}  // namespace

int XmlDocument::RemoveAllNodes(const std::string& name) {
  if (!CheckLoaded()) return 0;
  try {
    ComPtr<IXMLDOMNodeList> list;
    if (FAILED(SelectAll(document.Get(), name, list)) || !list) return 0;
    int removed = 0;
    for (;;) {
      ComPtr<IXMLDOMNode> node;
      if (list->nextNode(node.GetAddressOf()) != S_OK || !node) break;
      if (SUCCEEDED(DetachFromParent(node.Get()))) ++removed;
    }
    return removed;
  } catch (...) {
    return 0;
  }
}

int XmlDocument::CountElements(const std::string& name) {
  if (!CheckLoaded()) return 0;
  try {
    ComPtr<IXMLDOMNodeList> list;
    long length = 0;
    if (FAILED(SelectAll(document.Get(), name, list)) || !list ||
        FAILED(list->get_length(&length))) {
      return 0;
    }
    return static_cast<int>(length);
  } catch (...) {
    return 0;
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
