// A note body from any bytes built into a note window's document, offscreen,
// through the adapter the window uses, and laid out: what is shown stays
// within the view's bounds, a body shown in part or with parts left out ends
// with the line that says so, and a body taken as shown whole writes back
// what its model does.
#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <cstdlib>

#include "console/notes/gui/notebodydocument.h"
#include "console/notes/format/rtfreader.h"
#include "console/notes/format/rtfwriter.h"
#include "harness.h"

using namespace ostrel;

namespace {

// The application for the fonts the layout needs, on the offscreen
// platform; it lives as long as the program (Qt's statics go before it
// could be deleted at exit).
QGuiApplication* app = nullptr;

void StartGui() {
  if (app) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "notebody_fuzz";
  static char* argv[] = {name, nullptr};
  app = new QGuiApplication(argc, argv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  StartGui();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  RtfViewLimits limits;
  limits.budget = 1 << 16;
  QTextDocument doc;
  doc.setTextWidth(200);
  const BodyView view = LoadRtfBody(doc, input, limits);
  doc.documentLayout()->documentSize();
  // A character costs a unit at least; a break place is put in every foldWordAt.
  const std::size_t notice = 200;
  FUZZ_CHECK(static_cast<std::size_t>(doc.characterCount()) <= limits.budget * 2 + notice);
  FUZZ_CHECK(static_cast<std::size_t>(doc.blockCount()) <= limits.budget / kParagraphUnits + 2);
  if (view.leftOut) FUZZ_CHECK(doc.lastBlock().text().startsWith("Part of this note is not shown here."));
  else if (view.truncated) FUZZ_CHECK(doc.lastBlock().text().startsWith("The rest of this note is not shown here."));
  if (view.exact) FUZZ_CHECK(SaveRtfBody(doc) == WriteRtf(ReadRtf(input)));
  return 0;
}
