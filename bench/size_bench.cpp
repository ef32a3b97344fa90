// B3 size: inspecting a request (parse, overrides, flattening), alone and with a reply of the
// same size written back as the control writes every reply (loaded, the caller's trace text set
// under CmdResponse and the document written in the same walk), for requests of 10 kB, 100 kB
// and 1 MB, next to MSXML merely parsing the same text; the three interleaved.
#include <windows.h>
#include <msxml2.h>

#include <wrl/client.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "framework/scoped_com.h"
#include "xml/dom_support.h"
#include "xml/request_inspector.h"
#include "xml/xml_document.h"

namespace quillet::bench {
namespace {

using Microsoft::WRL::ComPtr;

// A purchase padded with line items to about size bytes.
std::string RequestOfSize(size_t size) {
  std::string request =
      "<TStream><Transaction><IpAddress>127.0.0.1</IpAddress><IpPort>9100</IpPort>"
      "<MerchantID>700000</MerchantID><Amount>12.50</Amount><Items>";
  for (int i = 0; request.size() < size; ++i) {
    request += "<Item><Sku>" + std::to_string(100000 + i) +
               "</Sku><Text>Line item text &amp; more</Text><Price>1.25</Price></Item>";
  }
  request += "</Items></Transaction></TStream>";
  return request;
}

// A server's reply of about size bytes: its outcome and the purchase's items echoed back.
std::string ReplyOfSize(size_t size) {
  std::string reply =
      "<RStream><CmdResponse><VornReturnCode>000000</VornReturnCode>"
      "<CmdStatus>Approved</CmdStatus><TextResponse>AP</TextResponse>"
      "<UserTraceData>from the server</UserTraceData></CmdResponse><TranResponse><Items>";
  for (int i = 0; reply.size() < size; ++i) {
    reply += "<Item><Sku>" + std::to_string(100000 + i) +
             "</Sku><Text>Line item text &amp; more</Text><Price>1.25</Price></Item>";
  }
  reply += "</Items></TranResponse></RStream>";
  return reply;
}

// What the control does with a request on its way and with its reply on the way back (the
// trace text as ProcessTransaction and the threaded result set it).
bool InspectAndWriteBack(const std::string& request, const std::string& reply) {
  RequestInspector inspector;
  inspector.xmlCommand = request;
  if (!inspector.Inspect()) return false;
  XmlDocument document;
  std::string written;
  return document.Load(reply) &&
         document.GetXmlWithValue("CmdResponse", "UserTraceData", "lane 4", written);
}

// The platform's parser on its own: a new document, as the control makes one, and loadXML.
bool ParseOnly(const std::wstring& request) {
  ComPtr<IXMLDOMDocument> document;
  if (FAILED(CreateDomDocument(document))) return false;
  ScopedBstr text(request.c_str());
  VARIANT_BOOL ok = VARIANT_FALSE;
  return SUCCEEDED(document->loadXML(text.get(), &ok)) && ok == VARIANT_TRUE;
}

// Inspection alone (parse, overrides, flattening), as the control does it on the way out.
bool InspectOnly(const std::string& request) {
  RequestInspector inspector;
  inspector.xmlCommand = request;
  return inspector.Inspect();
}

// The DOM's part of a walk, timed over a parsed copy of xml: every node asked what the walks
// ask of it (its type, an element's name, a text's value, its first child and next sibling)
// and nothing done with the answers. No walk of the control's can cost less; -1 on a failure.
double BareWalkMs(const std::string& xml) {
  ComPtr<IXMLDOMDocument> document;
  std::string parseError;
  if (FAILED(CreateDomDocument(document)) || ParseXml(document.Get(), xml, parseError) != S_OK)
    return -1;
  ComPtr<IXMLDOMElement> root;
  if (FAILED(document->get_documentElement(root.GetAddressOf())) || !root) return -1;
  const double start = NowMs();
  std::vector<ComPtr<IXMLDOMNode>> open;
  ComPtr<IXMLDOMNode> node = root;
  while (node) {
    DOMNodeType type;
    if (FAILED(node->get_nodeType(&type))) return -1;
    if (type == NODE_ELEMENT) {
      ScopedBstr name;
      if (FAILED(node->get_nodeName(name.put()))) return -1;
    } else if (type == NODE_TEXT) {
      ScopedVariant value;
      if (FAILED(node->get_nodeValue(value.put()))) return -1;
    }
    ComPtr<IXMLDOMNode> child;
    if (type != NODE_TEXT && FAILED(node->get_firstChild(child.GetAddressOf()))) return -1;
    if (child) {
      open.push_back(std::move(node));
      node = std::move(child);
      continue;
    }
    for (;;) {
      ComPtr<IXMLDOMNode> next;
      if (FAILED(node->get_nextSibling(next.GetAddressOf()))) return -1;
      if (next) {
        node = std::move(next);
        break;
      }
      if (open.empty()) {
        node.Reset();
        break;
      }
      node = std::move(open.back());
      open.pop_back();
    }
  }
  return NowMs() - start;
}

}  // namespace
}  // namespace quillet::bench

int main() {
  using namespace quillet::bench;
  CoInitialize(nullptr);
  const struct {
    const char* name;
    size_t size;
    int rounds;
  } sizes[] = {{"10kB", 10000, 40}, {"100kB", 100000, 15}, {"1MB", 1000000, 7}};
  int failures = 0;
  double previousInspect = 0;
  double previousControl = 0;
  for (const auto& s : sizes) {
    const std::string request = RequestOfSize(s.size);
    const std::string reply = ReplyOfSize(s.size);
    const std::wstring wide(request.begin(), request.end());
    // The three take turns, each going first in turn, after one round of warm-up; then the
    // loading of the reply on its own, for where the write-back's time goes.
    std::vector<double> samples[3];
    for (int round = -1; round < s.rounds; ++round) {
      for (int turn = 0; turn < 3; ++turn) {
        const int who = (round + 3 + turn) % 3;
        const double start = NowMs();
        const bool ok = who == 0   ? InspectAndWriteBack(request, reply)
                        : who == 1 ? InspectOnly(request)
                                   : ParseOnly(wide);
        const double took = NowMs() - start;
        if (!ok) ++failures;
        if (round >= 0) samples[who].push_back(took);
      }
    }
    std::vector<double> loads;
    std::vector<double> bareWalks;
    for (int i = 0; i < s.rounds; ++i) {
      const double start = NowMs();
      quillet::XmlDocument document;
      if (!document.Load(reply)) ++failures;
      loads.push_back(NowMs() - start);
      const double walks[] = {BareWalkMs(request), BareWalkMs(reply)};
      if (walks[0] < 0 || walks[1] < 0) ++failures;
      bareWalks.push_back(walks[0] + walks[1]);
    }
    const double control = SpreadOf(samples[0]).median;
    const double inspect = SpreadOf(samples[1]).median;
    const double parse = SpreadOf(samples[2]).median;
    const double load = SpreadOf(loads).median;
    const double bareWalk = SpreadOf(bareWalks).median;
    JsonLine line("B3");
    line.Add("size", s.name)
        .Add("bytes", static_cast<double>(request.size()))
        .Add("rounds", s.rounds)
        .Add("control_ms", control)
        .Add("inspect_ms", inspect)
        .Add("parse_ms", parse)
        .Add("ratio", control / parse)
        .Add("inspect_ratio", inspect / parse)
        .Add("load_ms", load)
        .Add("write_ms", control - inspect - load)
        // What the DOM alone costs the two walks, and the ratio's floor with nothing else done:
        // two parses and the two bare walks.
        .Add("bare_walks_ms", bareWalk)
        .Add("floor_ratio", (2 * parse + bareWalk) / parse);
    if (previousControl > 0) {
      line.Add("growth_from_previous", control / previousControl)
          .Add("inspect_growth_from_previous", inspect / previousInspect);
    }
    line.Add("failures", failures).Print();
    previousControl = control;
    previousInspect = inspect;
  }
  CoUninitialize();
  return failures == 0 ? 0 : 1;
}
