// XmlDocument: one parsed document behind name-based operations, written back in indented form.
#pragma once

#include <wrl/client.h>

#include <string>

struct IXMLDOMDocument;

namespace quillet {

// Rewrites the text below chosen elements for a reader who must not see all of it (the trace).
class TextRedaction {
 public:
  virtual ~TextRedaction() = default;
  // The rule for the text of this element and of every element below it: 0 keeps it as it is;
  // of two rules that meet, the larger wins.
  virtual int RuleFor(const std::string& elementName) const = 0;
  // The rule instead, for an element whose content is not one text node alone (its text comes in
  // pieces, or below other elements).
  virtual int RuleForPieces(int rule) const { return rule; }
  // The text as written under a rule other than 0.
  virtual std::string Apply(int rule, const std::string& text) const = 0;
};

// Wraps one document of the platform's DOM. Create one on the stack for one piece of work on a
// thread that has initialised COM; it belongs to that thread and is never shared.
//
// Every name-based operation works on the first element of that name anywhere in the document,
// in document order. Operations return true when done; on false the reason is in GetErrorText,
// which a later success does not clear. Every operation but Load fails with
// "Failed - No XML Document Loaded!" until a Load has created a document, even a Load whose text
// failed to parse (that leaves an empty document).
class XmlDocument {
 public:
  XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;
  virtual ~XmlDocument();

  // Discards the previous document, then parses xml into a new one.
  bool Load(const std::string& xml);
  // out = the document as the control writes it: a declaration, then one element per line,
  // indented by tabs, text escaped, attributes and every node but elements and text left out.
  bool GetXml(std::string& out);
  // The same form with the text below the elements that redaction names rewritten by it.
  bool GetRedactedXml(std::string& out, const TextRedaction* redaction);
  // out = what SetValue(parent, name, value) and then GetXml would write, the document left as
  // it is: one walk, no lookups. False where SetValue would be, out then left alone.
  bool GetXmlWithValue(const std::string& parent, const std::string& name,
                       const std::string& value, std::string& out);
  // out = the name of the first child node of the first TStream element.
  bool GetRequestType(std::string& out);
  // out = the text of all descendants of the element; with remove, the element is detached.
  bool GetValue(const std::string& name, std::string& out, bool remove);
  bool RemoveNode(const std::string& name);
  // Every element called name, wherever it stands, in one pass; how many there were (0 also when
  // the document could not be asked).
  int RemoveAllNodes(const std::string& name);
  // How many elements called name the document holds.
  int CountElements(const std::string& name);
  // Appends <name>value</name> (or <name/>) as the last child of the element called parent.
  bool AddNode(const std::string& parent, const std::string& name, const std::string& value);
  bool AddElement(const std::string& parent, const std::string& name);
  // RemoveNode(name), whatever it finds, then AddNode(parent, name, value).
  bool SetValue(const std::string& parent, const std::string& name, const std::string& value);

  std::string GetErrorText() const { return errorText; }

 private:
  bool CheckLoaded();
  bool Fail(std::string text);
  bool FailWithCom(HRESULT hr);
  bool AppendChild(const std::string& parent, const std::string& name, const std::string* value);

  std::string errorText;
  bool loaded = false;
  Microsoft::WRL::ComPtr<IXMLDOMDocument> document;
};

}  // namespace quillet
