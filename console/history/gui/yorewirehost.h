// The history client as the main frame holds it: timer 5, the history
// library's fetches on their own thread, the history window, its message
// boxes and the links it opens. The decisions are CYorewireClient's.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "console/core/hyperlinks.h"
#include "console/history/gui/yorewirewnd.h"
#include "console/history/yorewireclient.h"
#include "console/history/yorewiresource.h"

namespace ostrel {

// Where "NewsPaper.bmp" is looked for: $OSTREL_NEWSPAPER_BMP, beside the
// program (a build tree), then the suite's installed data folder.
inline constexpr char kNewsPaperEnv[] = "OSTREL_NEWSPAPER_BMP";
inline constexpr char kNewsPaperFile[] = "NewsPaper.bmp";

class YorewireHost : public QObject, private YorewireView, private YorewireClock {
  Q_OBJECT

 public:
  // `owner`: the main frame, which owns the window and the message boxes.
  // `source`: the fetches; none means the history library's.
  explicit YorewireHost(QWidget* owner, std::unique_ptr<YorewireSource> source = nullptr);
  ~YorewireHost() override;

  void Start() { client_.Start(); }
  void OnYorewire() { client_.OnYorewire(); }
  // What a fetch gives, on the user-interface thread.
  void OnYorewireReady(bool userRequest, YorewireTexts texts) { client_.OnYorewireReady(userRequest, std::move(texts)); }

  CYorewireWnd* GetYorewireWnd() const { return window_.get(); }
  CYorewireClient& Client() { return client_; }
  QTimer& Timer() { return timer_; }

  // How messages reach the user and links the desktop; tests replace them.
  std::function<void(const QString& text)> m_inform;
  LinkOpener m_linkOpener;
  // Today, for the date line; tests fix it.
  std::function<CivilDate()> m_today = LocalToday;

 private:
  // YorewireView
  bool Exists() const override { return window_ != nullptr; }
  void Create(Point at) override;
  void SetTexts(const YorewireDisplay& texts) override;
  Point Position() const override;
  void Destroy() override;
  void Inform(const std::string& text) override { m_inform(QString::fromStdString(text)); }
  // YorewireClock
  void StartTimer(int ms) override { timer_.start(ms); }
  CivilDate Today() override { return m_today(); }

  void OpenLink(const QString& link);

  QWidget* owner_;
  std::unique_ptr<YorewireSource> source_;
  CYorewireClient client_;
  std::unique_ptr<CYorewireWnd> window_;
  QTimer timer_;
};

}  // namespace ostrel
