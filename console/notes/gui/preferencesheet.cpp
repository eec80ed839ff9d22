// The preferences sheet and its pages.
#include "console/notes/gui/preferencesheet.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "console/core/controls/gui/artworkimage.h"
#include "console/core/gui/dialogunits.h"
#include "console/core/controls/gui/flatbitmapbutton.h"
#include "console/notes/gui/notesettingdlg.h"
#include "console/notes/gui/notewnd.h"
#include "console/notes/notecommands.h"
#include "console/notes/notestore.h"

namespace ostrel {
namespace {

// Title given to the sample note that OnResize opens, in place of the title of the
// profile-coloured record.
constexpr char kSampleTitle[] = "For No Clutter";
constexpr char kResizeHelp[] =
    "( Please click on \"Resize\" button to get a note. Now resize the note to your preference and close it to fix "
    "the default size and position )";

// The label is parented to the page, so Qt deletes it with the page.
QLabel* Heading(const char* text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(HeadingFont());
  return label;
}

}  // namespace

// ---- "New Note" ---------------------------------------------------------------------

CSettingPost::CSettingPost(QWidget* parent) : QWidget(parent) {
  fields_ = new NoteLookFields("Default settings for new OstrelNote...", this);
  // The defaults as loaded are kept so OnOK can hand StoreNewNoteDefaults both these and the
  // edited values.
  loaded_ = LoadNewNoteDefaults();
  const NewNoteDefaults& d = loaded_;
  // The two aggregates take their fields in different orders: NoteAppearance here is title,
  // showDate, stayOnTop, colors, while the store in OnOK gets colors first and title last, so each
  // brace list must follow its own struct.
  fields_->Set(NoteAppearance{d.title, d.showDate, d.stayOnTop, d.colors});
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fields_);
  layout->addStretch(1);
}

void CSettingPost::OnOK() {
  NoteAppearance look = fields_->Get();
  // Reads what the fields show at OK time, not anything cached from earlier edits.
  StoreNewNoteDefaults(loaded_, {look.colors, look.showDate, look.stayOnTop, look.title});
}

// ---- "Options" ----------------------------------------------------------------------

CSettingOptions::CSettingOptions(const NoteWindowHost& noteHost, QWidget* parent)
    : QWidget(parent), noteHost_(noteHost) {
  noClutter_ = new QCheckBox("&Don't clutter my desktop", this);
  resize_ = new QPushButton("&Resize", this);
  applyReceived_ = new QCheckBox("Apply to received notes", this);
  applyNew_ = new QCheckBox("Apply to new notes", this);
  confirm_ = new QCheckBox("&Confirm on note deletion", this);
  hides_ = new QRadioButton("&Hides the note", this);
  deletes_ = new QRadioButton("D&eletes the note", this);
  // The group keeps the two radio buttons exclusive, and one is checked below, so one of them is
  // checked from then on and OnOK can read closeDeletes from the deletes button alone.
  auto* group = new QButtonGroup(this);
  group->addButton(hides_);
  group->addButton(deletes_);
  auto* help = new QLabel(kResizeHelp, this);
  help->setWordWrap(true);
  // What the close box looks like on a note.
  auto* closeBox = new QLabel(this);
  closeBox->setPixmap(QPixmap::fromImage(LoadArtwork(Artwork::CaptionClose)));

  // Kept for OnOK, which passes the options as loaded to StoreNoteOptions next to the edited ones.
  loaded_ = LoadNoteOptions();
  const NoteOptions& o = loaded_;
  noClutter_->setChecked(o.noClutter);
  applyReceived_->setChecked(o.applyReceived);
  applyNew_->setChecked(o.applyNew);
  confirm_->setChecked(o.confirmDelete);
  (o.closeDeletes ? deletes_ : hides_)->setChecked(true);
  // Called once by hand before the signals are connected, so the three apply controls start
  // enabled or disabled to match the loaded noClutter.
  EnableApply();
  connect(noClutter_, &QCheckBox::toggled, this, [this] { EnableApply(); });
  // Uses clicked rather than toggled, so only a user click reaches OnApplyChanged. The setChecked
  // calls in the constructor and in OnApplyChanged do not emit clicked, so they cannot loop back
  // here.
  connect(applyReceived_, &QCheckBox::clicked, this, [this] { OnApplyChanged(); });
  connect(applyNew_, &QCheckBox::clicked, this, [this] { OnApplyChanged(); });
  connect(resize_, &QPushButton::clicked, this, [this] { OnResize(); });

  auto* grid = new QGridLayout(this);
  grid->addWidget(Heading("Note Options", this), 0, 0, 1, 3);
  grid->addWidget(noClutter_, 1, 0, 1, 2);
  grid->addWidget(resize_, 1, 2);
  grid->addWidget(applyReceived_, 2, 0, 1, 3);
  grid->addWidget(applyNew_, 3, 0, 1, 3);
  grid->addWidget(help, 4, 0, 1, 3);
  grid->addWidget(confirm_, 5, 0, 1, 3);
  // The row is created without a parent. addLayout makes the grid its owner.
  auto* closeRow = new QHBoxLayout;
  closeRow->addWidget(closeBox);
  closeRow->addWidget(new QLabel("Button on the note", this));
  closeRow->addStretch(1);
  grid->addLayout(closeRow, 6, 0, 1, 3);
  grid->addWidget(hides_, 7, 0, 1, 3);
  grid->addWidget(deletes_, 8, 0, 1, 3);
  // The stretch on the empty row below the last button keeps the rows packed at the top.
  grid->setRowStretch(9, 1);
}

// The sample note goes with the page.
CSettingOptions::~CSettingOptions() {
  // sample_ is a QPointer and becomes null once the note is destroyed elsewhere, so Destroy is
  // only called on a live note. The note is constructed from noteHost_ and is not given the page
  // as parent.
  if (sample_) sample_->Destroy();
}

void CSettingOptions::EnableApply() {
  const bool on = noClutter_->isChecked();
  // The casts give the initializer list a single element type. The boxes keep their check state
  // while they are disabled.
  for (QWidget* w :
       {static_cast<QWidget*>(resize_), static_cast<QWidget*>(applyReceived_), static_cast<QWidget*>(applyNew_)})
    w->setEnabled(on);
}

void CSettingOptions::OnApplyChanged() {
  // Only the three apply-related fields are filled; the others keep their defaults. Only noClutter
  // from AfterApplyChanged's answer is used.
  NoteOptions o;
  o.noClutter = noClutter_->isChecked();
  o.applyReceived = applyReceived_->isChecked();
  o.applyNew = applyNew_->isChecked();
  // If the answer changes the box, setChecked emits toggled, which already runs EnableApply. The
  // explicit call below also covers the case where the box stays the same.
  noClutter_->setChecked(AfterApplyChanged(o).noClutter);
  EnableApply();
}

void CSettingOptions::OnResize() {
  // A second Resize while the sample is open does nothing. Once the note is destroyed the QPointer
  // is null, and a new sample can be opened.
  if (sample_) return;
  NoteRect at = SampleNoteRect(StoredNoClutterRect());
  auto* sample = new CNoteWnd(noteHost_);
  // The size is derived from the rectangle, for example left 100 and right 400 give a width of
  // 300.
  sample->Create(at, at.right - at.left, at.bottom - at.top);
  // A note of the profile's colours, as a new one would be.
  NoteRecord record = ProfileColoredRecord();
  record.Title = kSampleTitle;
  record.Rect = at;
  sample->SetNote(record);
  // Each placement the user makes is copied field by field into rect_, which OnOK later stores.
  sample->EnterPlacementMode([this](const NoteRect& r) { rect_ = {r.left, r.top, r.right, r.bottom}; });
  sample_ = sample;
}

void CSettingOptions::OnOK() {
  // If the sample is still visible at OK, its current window rectangle overrides whatever the
  // callback recorded, and the note is destroyed. If it is closed or hidden, rect_ keeps the last
  // recorded placement, or its initial value if no sample was ever opened.
  if (sample_ && sample_->isVisible()) {
    NoteRect r = sample_->WindowRect();
    rect_ = {r.left, r.top, r.right, r.bottom};
    sample_->Destroy();
  }
  // Every option is read fresh from the widgets at OK time.
  NoteOptions o;
  o.noClutter = noClutter_->isChecked();
  o.applyReceived = applyReceived_->isChecked();
  o.applyNew = applyNew_->isChecked();
  o.confirmDelete = confirm_->isChecked();
  o.closeDeletes = deletes_->isChecked();
  StoreNoteOptions(loaded_, o, rect_);
}

// ---- "Yorewire" ---------------------------------------------------------------------

CSettingYorewire::CSettingYorewire(QWidget* parent) : QWidget(parent) {
  show_ = new QCheckBox("Show Yorewire", this);
  // Kept so OnOK gives StoreShowYorewire the loaded value together with the box's current state.
  loaded_ = LoadShowYorewire();
  show_->setChecked(loaded_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Heading("Yorewire options", this));
  layout->addWidget(show_);
  layout->addStretch(1);
}

void CSettingYorewire::OnOK() { StoreShowYorewire(loaded_, show_->isChecked()); }

// ---- The sheet ----------------------------------------------------------------------

CPreferencesSheet::CPreferencesSheet(const NoteWindowHost& noteHost, QWidget* parent) : QDialog(parent, kDialogFlags) {
  setWindowTitle("Preferences...");
  tabs_ = new QTabWidget(this);
  // The pages are created with tabs_ as parent; addTab then moves them into the tab widget's page
  // stack.
  post_ = new CSettingPost(tabs_);
  options_ = new CSettingOptions(noteHost, tabs_);
  yorewire_ = new CSettingYorewire(tabs_);
  tabs_->addTab(post_, "New Note");
  tabs_->addTab(options_, "Options");
  tabs_->addTab(yorewire_, "Yorewire");
  // One size whichever page is in front: hidden pages count too, or the
  // tallest would give way to the one shown.
  for (int page = 0; page < tabs_->count(); ++page) KeepPlaceWhenHidden(*tabs_->widget(page));
  DialogButtons buttons = MakeOkCancel(this);
  // OK runs OnOK, which stores every page before accepting.
  connect(buttons.ok, &QPushButton::clicked, this, [this] { OnOK(); });
  auto* layout = new QVBoxLayout(this);
  // SetFixedSize gives the dialog its layout's size hint and keeps the user from resizing it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(tabs_);
  layout->addLayout(buttons.row);
}

// The pages store in tab order, and accept comes last, so the dialog closes only after all three
// pages have stored.
void CPreferencesSheet::OnOK() {
  post_->OnOK();
  options_->OnOK();
  yorewire_->OnOK();
  accept();
}

}  // namespace ostrel
