// Tests of the DOM's class factory kept per thread: documents made with it, its release before
// COM ends on the thread, and a thread that starts COM again.
#include "framework/thread_caches.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "xml/dom_support.h"
#include "xml/xml_document.h"

namespace quillet {
namespace {

constexpr char kRequest[] = "<TStream><Transaction><Amount>1.00</Amount></Transaction></TStream>";
constexpr char kWritten[] =
    "<?xml version=\"1.0\"?>\r\n<TStream>\r\n\t<Transaction>\r\n\t\t<Amount>1.00</Amount>"
    "\r\n\t</Transaction>\r\n</TStream>\r\n";

// The document's indented form, or the failure.
std::string Written(XmlDocument& doc) {
  std::string out;
  if (!doc.GetXml(out)) return "<GetXml failed: " + doc.GetErrorText() + ">";
  return out;
}

std::string RoundTrip() {
  XmlDocument doc;
  if (!doc.Load(kRequest)) return "<Load failed: " + doc.GetErrorText() + ">";
  return Written(doc);
}

TEST(DomFactoryCache, PreparingNeedsAHold) {
  ASSERT_FALSE(ThreadCachesHeld());
  EXPECT_EQ(S_FALSE, PrepareDomDocumentFactory());
  EXPECT_EQ(kWritten, RoundTrip());
}

TEST(DomFactoryCache, DocumentsOutliveTheFactoryTheyCameFrom) {
  XmlDocument early;
  {
    ThreadCachesHold hold;
    ASSERT_EQ(S_OK, PrepareDomDocumentFactory());
    for (int i = 0; i < 20; ++i) ASSERT_EQ(kWritten, RoundTrip()) << i;
    ASSERT_TRUE(early.Load(kRequest)) << early.GetErrorText();
  }
  EXPECT_EQ(kWritten, Written(early));
  EXPECT_TRUE(early.AddNode("Transaction", "Tip", "0.50")) << early.GetErrorText();
  EXPECT_EQ(kWritten, RoundTrip());
}

// A worker's life, as the control's workers lead it: COM, the hold, requests, the hold given
// back, COM ended; then the same thread again, as a worker kept for the next request would.
// A factory kept past CoUninitialize would be a dead object the next cycle calls into.
TEST(DomFactoryCache, WorkersReleaseItBeforeTheirComEndsAndStartAgainClean) {
  constexpr int kWorkers = 4;
  constexpr int kCycles = 3;
  constexpr int kDocuments = 50;
  std::atomic<int> good{0};
  std::atomic<int> heldAfter{0};
  std::vector<std::string> failures(kWorkers);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int cycle = 0; cycle < kCycles; ++cycle) {
        if (FAILED(CoInitialize(nullptr))) {
          failures[w] = "CoInitialize failed";
          return;
        }
        {
          ThreadCachesHold hold;
          if (PrepareDomDocumentFactory() != S_OK) failures[w] = "no factory";
          for (int i = 0; i < kDocuments; ++i) {
            const std::string written = RoundTrip();
            if (written == kWritten) {
              ++good;
            } else {
              failures[w] = written;
            }
          }
        }
        if (ThreadCachesHeld()) ++heldAfter;
        CoUninitialize();
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (int w = 0; w < kWorkers; ++w) EXPECT_EQ("", failures[w]) << "worker " << w;
  EXPECT_EQ(kWorkers * kCycles * kDocuments, good.load());
  EXPECT_EQ(0, heldAfter.load());
}

}  // namespace
}  // namespace quillet
