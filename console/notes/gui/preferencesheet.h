// The preferences sheet of the tray's "&Preferences" (no Apply button) and
// its three pages: "New Note" (the look of new notes), "Options" (where
// notes open, with the sample note that places them, the deletion question
// and what the close box does) and "Yorewire" (the history window at
// start). Each page loads its values when it is made and, when the sheet's
// OK reaches it, stores those the user changed.
#pragma once

#include <QDialog>
#include <QPointer>
#include <optional>

#include "console/core/profile.h"
#include "console/notes/gui/notewindowhost.h"
#include "console/notes/gui/notewnd.h"
#include "console/notes/notepreferences.h"

class QCheckBox;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace ostrel {

class NoteLookFields;

class CSettingPost : public QWidget {
  Q_OBJECT

 public:
  explicit CSettingPost(QWidget* parent = nullptr);
  void OnOK();
  NoteLookFields* Fields() const { return fields_; }

 private:
  NoteLookFields* fields_ = nullptr;
  NewNoteDefaults loaded_;
};

class CSettingOptions : public QWidget {
  Q_OBJECT

 public:
  // `noteHost` makes the sample note.
  CSettingOptions(const NoteWindowHost& noteHost, QWidget* parent = nullptr);
  ~CSettingOptions() override;
  void OnOK();

  // "&Resize": the sample note, unless one is open.
  void OnResize();
  CNoteWnd* Sample() const { return sample_; }
  const NoClutterRect& SampleRect() const { return rect_; }
  QCheckBox* NoClutter() const { return noClutter_; }
  QCheckBox* ApplyReceived() const { return applyReceived_; }
  QCheckBox* ApplyNew() const { return applyNew_; }
  QCheckBox* Confirm() const { return confirm_; }
  QRadioButton* Deletes() const { return deletes_; }
  QPushButton* Resize() const { return resize_; }

 private:
  void EnableApply();
  void OnApplyChanged();

  NoteWindowHost noteHost_;
  QCheckBox* noClutter_ = nullptr;
  QPushButton* resize_ = nullptr;
  QCheckBox* applyReceived_ = nullptr;
  QCheckBox* applyNew_ = nullptr;
  QCheckBox* confirm_ = nullptr;
  QRadioButton* hides_ = nullptr;
  QRadioButton* deletes_ = nullptr;
  QPointer<CNoteWnd> sample_;
  NoClutterRect rect_;
  NoteOptions loaded_;
};

class CSettingYorewire : public QWidget {
  Q_OBJECT

 public:
  explicit CSettingYorewire(QWidget* parent = nullptr);
  void OnOK();
  QCheckBox* Show() const { return show_; }

 private:
  QCheckBox* show_ = nullptr;
  bool loaded_ = false;
};

class CPreferencesSheet : public QDialog {
  Q_OBJECT

 public:
  CPreferencesSheet(const NoteWindowHost& noteHost, QWidget* parent = nullptr);
  CSettingPost* PostPage() const { return post_; }
  CSettingOptions* OptionsPage() const { return options_; }
  CSettingYorewire* YorewirePage() const { return yorewire_; }
  QTabWidget* Tabs() const { return tabs_; }
  // OK: every page stores its values, then the sheet closes.
  void OnOK();

 private:
  QTabWidget* tabs_ = nullptr;
  CSettingPost* post_ = nullptr;
  CSettingOptions* options_ = nullptr;
  CSettingYorewire* yorewire_ = nullptr;
};

}  // namespace ostrel
