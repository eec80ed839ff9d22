// CNoteSettingDlg: one note's look, from its Settings command: the title,
// show date and stay on top, and the three colours chosen from the presets
// or on the preview. The "New Note" preference page shows the same fields
// for the defaults of new notes; both are made of NoteLookFields.
#pragma once

#include <QDialog>

#include "console/notes/gui/notewindowhost.h"

class QCheckBox;
class QLineEdit;
class QGroupBox;

namespace ostrel {

class CNotePreview;

// The fields of a note's look: presets, preview, subject, show date, stay
// on top, under a bold heading.
class NoteLookFields : public QWidget {
  Q_OBJECT

 public:
  NoteLookFields(const QString& heading, QWidget* parent);

  void Set(const NoteAppearance& look);
  NoteAppearance Get() const;
  CNotePreview* Preview() const { return preview_; }
  QLineEdit* Subject() const { return subject_; }
  QCheckBox* ShowDate() const { return showDate_; }
  QCheckBox* StayOnTop() const { return stayOnTop_; }

 private:
  CNotePreview* preview_ = nullptr;
  QLineEdit* subject_ = nullptr;
  QCheckBox* showDate_ = nullptr;
  QCheckBox* stayOnTop_ = nullptr;
};

// The bold 8-point face of the notes' dialog headings.
QFont HeadingFont();

class CNoteSettingDlg : public QDialog {
  Q_OBJECT

 public:
  CNoteSettingDlg(const NoteAppearance& look, QWidget* parent = nullptr);
  NoteAppearance Look() const { return fields_->Get(); }
  NoteLookFields* Fields() const { return fields_; }

 private:
  NoteLookFields* fields_ = nullptr;
};

}  // namespace ostrel
