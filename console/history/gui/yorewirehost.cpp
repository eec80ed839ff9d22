// The history client's timer, fetches, window and messages.
#include "console/history/gui/yorewirehost.h"

#include <QMessageBox>

#include "console/core/gui/errorbox.h"
#include "console/core/gui/linkopener.h"
#include "platform/adminsettings.h"
#include "platform/textcodec.h"

namespace ostrel {
namespace {

QString FromWire(const std::string& cp1252) { return QString::fromStdString(Cp1252ToUtf8(cp1252)); }

// The history library's fetches, whose texts come back to the host by a
// queued call.
std::unique_ptr<YorewireSource> LibrarySource(YorewireHost* host) {
  return std::make_unique<YorewireFetcher>(
      YwireRegistered, FetchFromYwire,
      [host](bool user, YorewireTexts texts) { host->OnYorewireReady(user, std::move(texts)); },
      [host](std::function<void()> f) { QMetaObject::invokeMethod(host, std::move(f), Qt::QueuedConnection); });
}

}  // namespace

YorewireHost::YorewireHost(QWidget* owner, std::unique_ptr<YorewireSource> source)
    : QObject(owner),
      owner_(owner),
      source_(source ? std::move(source) : LibrarySource(this)),
      client_(*source_, *this, *this) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { client_.OnYorewireTimer(); });
  m_inform = [this](const QString& text) { ShowMessageBox(owner_, QMessageBox::Information, text); };
  m_linkOpener = DesktopLinkOpener(owner);
}

// The source goes first: it waits for a fetch still running, whose texts
// are then not delivered.
YorewireHost::~YorewireHost() {
  window_.reset();
  source_.reset();
}

void YorewireHost::Create(Point at) {
  // Not a child of the main window, so that it stays on the screen when
  // that hides or minimises; the main window keeps it above itself.
  window_ = std::make_unique<CYorewireWnd>(nullptr);
  window_->Create(QString::fromStdString(FindDataFile(kNewsPaperEnv, kNewsPaperFile)), 0, 0, 200, 200);
  window_->ShowAt({at.x, at.y});
  window_->SetNotifyTarget([this](unsigned command) { client_.OnYorewireCommand(command); });
  window_->SetLinkTarget([this](const QString& link) { OpenLink(link); });
}

void YorewireHost::SetTexts(const YorewireDisplay& texts) {
  window_->SetHeader(FromWire(texts.header));
  window_->SetBody(FromWire(texts.body));
  window_->SetLink(FromWire(texts.link));
}

Point YorewireHost::Position() const { return {window_->x(), window_->y()}; }

void YorewireHost::Destroy() {
  // Later: the window's own menu command is what asks for this.
  window_.release()->deleteLater();
}

void YorewireHost::OpenLink(const QString& link) { ostrel::OpenLink(link.toStdString(), m_linkOpener); }

}  // namespace ostrel
