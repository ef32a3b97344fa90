// DOM plumbing shared by XmlDocument and RequestInspector: creating, parsing, finding, error texts.
#pragma once

#include <windows.h>
#include <msxml2.h>
#include <wrl/client.h>

#include <string>

namespace quillet {

// A new instance of the platform's version-independent DOM document (MSXML2.DOMDocument),
// created as a plain COM object and run. A thread that holds its caches (framework/
// thread_caches.h) asks COM for the class factory once and makes every document with it until
// its last hold goes; otherwise each document costs a CoGetClassObject of its own.
HRESULT CreateDomDocument(Microsoft::WRL::ComPtr<IXMLDOMDocument>& document);

// Fills this thread's class factory now, so that the first document of a request does not pay
// for it (a worker prepared before its request). S_FALSE, with nothing kept, when the thread
// holds no caches; a failed HRESULT when COM has no factory to give.
HRESULT PrepareDomDocumentFactory();

// Parses xml (8-bit, CP_ACP) into the document. S_OK when parsed; S_FALSE when the text was
// refused or is not well-formed, with parseError = "XML Parse Error at line#:<line>\r\n<reason>";
// a failed HRESULT for a failure of the DOM itself.
//
// External entities are never resolved and no document type declaration is accepted: requests
// and replies never carry one, and a DTD would let a request read local files or expand
// entities without bound. Where the DOM ignores the settings that say so, the text is refused
// before it reaches the parser.
HRESULT ParseXml(IXMLDOMDocument* document, const std::string& xml, std::string& parseError);

// The first element called name anywhere below root, in document order ("//" + name, exactly
// as given). S_OK and node set when found; S_FALSE and node empty when there is none.
HRESULT FindFirstElement(IXMLDOMNode* root, const std::string& name,
                         Microsoft::WRL::ComPtr<IXMLDOMNode>& node);

// Whether FindFirstElement(root, name) would stop at an element whose node name is nodeName: a
// walk in document order that asks this of each element meets first what the lookup finds. The
// lookup goes by the name as the document writes it, prefix and all, whatever namespace is in
// force.
bool LookupMatches(const std::string& nodeName, const std::string& name);

// The DOM's text of a node: all its descendant text, as the DOM reports it.
HRESULT GetNodeText(IXMLDOMNode* node, std::string& text);
// The node's own value (the characters of a text node).
HRESULT GetNodeValue(IXMLDOMNode* node, std::string& value);
HRESULT GetNodeName(IXMLDOMNode* node, std::string& name);
// GetNodeValue's text appended to out through AppendWiped, escaped as element text when escaped
// is set, without a copy of it of its own: the walks write every text of a document this way.
HRESULT AppendNodeValue(IXMLDOMNode* node, std::string& out, bool escaped);
// Removes the node from its parent; a node without a parent is left as it is.
HRESULT DetachFromParent(IXMLDOMNode* node);

// The text a caller shows for a failed HRESULT: the system's message for it in the user's
// default language without its trailing line break, or ComErrorFallbackText when there is none.
std::string ComErrorText(HRESULT hr);
// "IDispatch error #<n>" for an automation error code n (0x80040200 + n, n not 0), otherwise
// "Unknown error 0x<HRESULT>".
std::string ComErrorFallbackText(HRESULT hr);

}  // namespace quillet
