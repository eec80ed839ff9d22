// The note appearance dialog.
#include "console/notes/gui/notesettingdlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "console/core/gui/cp1252validator.h"
#include "console/core/gui/dialogunits.h"
#include "console/core/controls/gui/flatbitmapbutton.h"
#include "console/notes/gui/notepreview.h"

namespace ostrel {

QFont HeadingFont() {
  QFont font("MS Sans Serif");
  font.setPointSize(8);
  font.setWeight(QFont::DemiBold);
  return font;
}

NoteLookFields::NoteLookFields(const QString& heading, QWidget* parent) : QWidget(parent) {
  auto* title = new QLabel(heading, this);
  title->setFont(HeadingFont());
  preview_ = new CNotePreview(this);
  // The keyboard goes through the fields as they stand: the presets first.
  QGridLayout* presets = MakePresetButtons(this, preview_);
  auto* window = new QLabel("Window", this);
  window->setFont(HeadingFont());
  subject_ = new QLineEdit(this);
  // The title is stored as Windows-1252.
  subject_->setValidator(new Cp1252Validator(subject_));
  showDate_ = new QCheckBox("&Show date", this);
  stayOnTop_ = new QCheckBox("Stay on &Top", this);

  auto* grid = new QGridLayout(this);
  grid->addWidget(title, 0, 0, 1, 3);
  grid->addWidget(new QLabel("Choose : ", this), 1, 0, Qt::AlignTop);
  grid->addLayout(presets, 1, 1);
  grid->addWidget(preview_, 1, 2, Qt::AlignCenter);
  grid->addWidget(window, 2, 0, 1, 3);
  grid->addWidget(new QLabel("Subject :", this), 3, 0);
  grid->addWidget(subject_, 3, 1, 1, 2);
  grid->addWidget(showDate_, 4, 1);
  grid->addWidget(stayOnTop_, 4, 2);
  grid->setColumnStretch(2, 1);
}

void NoteLookFields::Set(const NoteAppearance& look) {
  preview_->SetColors(look.colors);
  subject_->setText(QString::fromStdString(look.title));
  showDate_->setChecked(look.showDate);
  stayOnTop_->setChecked(look.stayOnTop);
}

NoteAppearance NoteLookFields::Get() const {
  return {subject_->text().toStdString(), showDate_->isChecked(), stayOnTop_->isChecked(), preview_->Colors()};
}

CNoteSettingDlg::CNoteSettingDlg(const NoteAppearance& look, QWidget* parent) : QDialog(parent, kDialogFlags) {
  setWindowTitle("Settings...");
  fields_ = new NoteLookFields("Standard Settings", this);
  fields_->Set(look);
  DialogButtons buttons = MakeOkCancel(this);
  connect(buttons.ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(fields_);
  layout->addLayout(buttons.row);
  // It opens on its first field, the presets, not on OK as Qt would put a
  // dialog whose first field is a button.
  if (auto* presets = fields_->findChild<QPushButton*>("preset1")) presets->setFocus();
  // Centred on the screen, not on the note.
  adjustSize();
  if (QScreen* screen = parent ? parent->screen() : nullptr)
    move(screen->availableGeometry().center() - rect().center());
}

}  // namespace ostrel
