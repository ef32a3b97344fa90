// B3 size: inspecting a request (parse, overrides, flattening) and writing it back (GetXml), for
// requests of 10 kB, 100 kB and 1 MB, next to MSXML merely parsing the same text.
#include <windows.h>
#include <msxml2.h>

#include <wrl/client.h>

#include <cstdio>
#include <functional>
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

// What the control does with a request on its way and back.
bool InspectAndWriteBack(const std::string& request) {
  RequestInspector inspector;
  inspector.xmlCommand = request;
  if (!inspector.Inspect()) return false;
  XmlDocument document;
  std::string written;
  return document.Load(request) && document.GetXml(written);
}

// The platform's parser on its own: a new document, as the control makes one, and loadXML.
bool ParseOnly(const std::wstring& request) {
  ComPtr<IXMLDOMDocument> document;
  if (FAILED(CreateDomDocument(document))) return false;
  ScopedBstr text(request.c_str());
  VARIANT_BOOL ok = VARIANT_FALSE;
  return SUCCEEDED(document->loadXML(text.get(), &ok)) && ok == VARIANT_TRUE;
}

double MedianMs(int repeats, const std::function<bool()>& work, int& failures) {
  std::vector<double> samples;
  for (int i = 0; i < repeats; ++i) {
    const double start = NowMs();
    if (!work()) ++failures;
    samples.push_back(NowMs() - start);
  }
  return SpreadOf(samples).median;
}

}  // namespace
}  // namespace quillet::bench

int main() {
  using namespace quillet::bench;
  CoInitialize(nullptr);
  const struct {
    const char* name;
    size_t size;
    int repeats;
  } sizes[] = {{"10kB", 10000, 40}, {"100kB", 100000, 15}, {"1MB", 1000000, 5}};
  int failures = 0;
  double previous = 0;
  for (const auto& s : sizes) {
    const std::string request = RequestOfSize(s.size);
    const std::wstring wide(request.begin(), request.end());
    InspectAndWriteBack(request);  // warm-up
    ParseOnly(wide);
    const double control = MedianMs(s.repeats, [&] { return InspectAndWriteBack(request); },
                                    failures);
    const double parse = MedianMs(s.repeats, [&] { return ParseOnly(wide); }, failures);
    // Where the control's time goes.
    const double inspect = MedianMs(s.repeats, [&] {
      quillet::RequestInspector inspector;
      inspector.xmlCommand = request;
      return inspector.Inspect();
    }, failures);
    const double load = MedianMs(s.repeats, [&] {
      quillet::XmlDocument document;
      return document.Load(request);
    }, failures);
    JsonLine line("B3");
    line.Add("size", s.name)
        .Add("bytes", static_cast<double>(request.size()))
        .Add("control_ms", control)
        .Add("parse_ms", parse)
        .Add("ratio", control / parse)
        .Add("inspect_ms", inspect)
        .Add("load_ms", load)
        .Add("write_ms", control - inspect - load);
    if (previous > 0) line.Add("growth_from_previous", control / previous);
    line.Add("failures", failures).Print();
    previous = control;
  }
  CoUninitialize();
  return failures == 0 ? 0 : 1;
}
