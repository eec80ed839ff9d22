// The About box.
#include "console/app/aboutdlg.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "console/core/controls/artwork.h"
#include "console/core/controls/gui/artworkimage.h"
#include "console/core/gui/dialogunits.h"
#include "console/core/controls/gui/colors.h"
#include "console/core/gui/errorbox.h"
#include "console/core/controls/gui/flatbitmapbutton.h"
#include "console/core/controls/gui/qtconvert.h"
#include "platform/version.h"

namespace ostrel {
namespace {

QLabel* Line(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);  // settings text shows as it is
  return label;
}

}  // namespace

CContactAboutDlg::CContactAboutDlg(const MakerContact& contact, QWidget* parent) : QDialog(parent), contact_(contact) {
  setWindowTitle(QStringLiteral("About %1").arg(QString::fromLatin1(kProductName)));
  // Both hooks are public and set here to the desktop behaviour; SendMail calls whatever they hold
  // at the time of the click.
  m_openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  m_showError = [this](const char* message) { ShowErrorBox(message, 0, this); };

  auto* icon = new QLabel(this);
  icon->setPixmap(ArtworkIcon(Artwork::AppIcon).pixmap(48, 48));
  icon->setAlignment(Qt::AlignTop);
  auto* lines = new QVBoxLayout;
  QLabel* name = Line(QString::fromLatin1(kProductName), this);
  QFont big = name->font();
  big.setBold(true);
  // The product name is drawn bold at one and a half times the label's default point size, so 10
  // pt becomes 15 pt.
  big.setPointSizeF(big.pointSizeF() * 1.5);
  name->setFont(big);
  lines->addWidget(name);
  lines->addWidget(Line(QStringLiteral("Version %1").arg(QString::fromLatin1(kOstrelVersion)), this));
  lines->addSpacing(10);
  // Company and both address lines appear in that order, each only when non-empty, so a missing
  // field leaves no blank row.
  for (const std::string* text : {&contact.company, &contact.address1, &contact.address2})
    if (!text->empty()) lines->addWidget(Line(FromUtf8(*text), this));
  if (!contact.telephone.empty()) lines->addWidget(Line(QStringLiteral("Tel: ") + FromUtf8(contact.telephone), this));
  if (!contact.fax.empty()) lines->addWidget(Line(QStringLiteral("Fax: ") + FromUtf8(contact.fax), this));
  // email_ stays null when the contact has no address, so the event filter is installed only on a
  // real label and no click can reach SendMail.
  if (!contact.email.empty()) {
    email_ = Line(QStringLiteral("E-mail: ") + FromUtf8(contact.email), this);
    QPalette blue = email_->palette();
    blue.setColor(QPalette::WindowText, ToQColor(0xFF0000));
    email_->setPalette(blue);
    email_->setCursor(Qt::PointingHandCursor);
    email_->installEventFilter(this);
    lines->addWidget(email_);
  }

  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addSpacing(12);
  top->addLayout(lines, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // A box of fixed size: a title and a close button, nothing to maximise.
  setWindowFlags(kDialogFlags);
  layout->addLayout(top);
  layout->addSpacing(12);
  layout->addLayout(MakeOkRow(this));
}

bool CContactAboutDlg::eventFilter(QObject* watched, QEvent* event) {
  // Only a left-button press on the e-mail label is consumed; every other event, including presses
  // on other widgets, goes on to QDialog's default filtering.
  if (watched == email_ && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    SendMail();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CContactAboutDlg::SendMail() {
  QUrl url;
  url.setScheme(QStringLiteral("mailto"));
  // The raw e-mail setting becomes the path of a mailto URL; no subject or body is added.
  url.setPath(FromUtf8(contact_.email));
  // A false result from the hook is the only failure this dialog checks for.
  if (!m_openUrl(url)) m_showError(kMailClientFailed);
  done(0);  // the box closes after the attempt either way
}

}  // namespace ostrel
