// The note's dialogs: Send To and the PC picker, the appearance dialog and
// its preview, and the preference pages with the no-clutter sample note.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "console/notes/gui/notepreview.h"
#include "console/notes/gui/noterichedit.h"
#include "console/notes/gui/notesettingdlg.h"
#include "console/notes/gui/preferencesheet.h"
#include "console/notes/gui/sendtodlg.h"
#include "keyboardorder.h"
#include "notewindowfixture.h"

namespace ostrel {
namespace {

using testing::NoteWindowTest;
using Value = testing::MemoryProfileStore::Value;

// A source without a list until the test hands one over.
class Names final : public PcNameSource {
 public:
  std::optional<std::vector<std::string>> PcNames() const override { return last; }
  void FetchPcNames(Arrived done) override { arrived.push_back(std::move(done)); }
  std::optional<std::vector<std::string>> last;
  std::vector<Arrived> arrived;
};

TEST_F(NoteWindowTest, SendToRefusesAnEmptyToAndNormalisesTheLists) {
  CSendToDlg dialog(nullptr);
  QStringList dialogTold;
  dialog.m_inform = [&dialogTold](const QString& t) { dialogTold.push_back(t); };
  EXPECT_FALSE(dialog.DeleteBox()->isChecked());  // the profile has no value yet
  dialog.ToEdit()->setText(" ;, ");
  dialog.CcEdit()->setText("pc2");
  dialog.OnOK();
  EXPECT_EQ(dialogTold, QStringList{kPleaseSpecifyPcName});
  EXPECT_NE(dialog.result(), QDialog::Accepted);

  dialog.ToEdit()->setText("Alpha,beta  gamma;ALPHA");
  dialog.CcEdit()->setText("beta pc10");
  dialog.DeleteBox()->setChecked(true);
  dialog.OnOK();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Result().to, "alpha;beta;gamma;");
  EXPECT_EQ(dialog.Result().cc, "pc10;");
  EXPECT_TRUE(dialog.Result().deleteAfterSend);
  EXPECT_EQ(profile.values.at("Default/DeleteOnSuccessfulSend"), (Value{"1", true}));
  // The next dialog starts with the last choice.
  EXPECT_TRUE(CSendToDlg(nullptr).DeleteBox()->isChecked());
}

TEST_F(NoteWindowTest, PickedNamesGoInFrontOfWhatWasTyped) {
  CSendToDlg dialog(nullptr);
  dialog.m_pick = [] { return std::optional<std::string>("Pc3;Alpha;"); };
  dialog.ToEdit()->setText("pc2");
  dialog.Pick(dialog.ToEdit());
  EXPECT_EQ(dialog.ToEdit()->text(), "Pc3;Alpha;pc2");
  dialog.m_pick = [] { return std::optional<std::string>(); };  // cancelled
  dialog.Pick(dialog.CcEdit());
  EXPECT_EQ(dialog.CcEdit()->text(), "");
}

TEST_F(NoteWindowTest, ThePickerListsTheMachinesSortedAndGivesTheCheckedOnes) {
  Names names;
  names.last = {"Pc3", "Alpha", "Pc10"};
  CActivePCDlg picker(&names);
  EXPECT_FALSE(picker.Waiting());
  EXPECT_TRUE(names.arrived.empty());
  ASSERT_EQ(picker.List()->count(), 3);
  EXPECT_EQ(picker.List()->item(0)->text(), "Alpha");
  EXPECT_EQ(picker.List()->item(1)->text(), "Pc10");
  EXPECT_EQ(picker.List()->item(2)->text(), "Pc3");
  EXPECT_EQ(picker.Result(), "");
  picker.List()->item(2)->setCheckState(Qt::Checked);
  picker.List()->item(0)->setCheckState(Qt::Checked);
  EXPECT_EQ(picker.Result(), "Alpha;Pc3;");
}

TEST_F(NoteWindowTest, WithoutAListThePickerAsksForOneAndFillsInWhenItArrives) {
  Names names;
  auto picker = std::make_unique<CActivePCDlg>(&names);
  EXPECT_TRUE(picker->Waiting());
  EXPECT_FALSE(picker->List()->isEnabled());
  EXPECT_EQ(picker->List()->count(), 0);
  // OK, by the mouse or the keyboard, cannot close it with no names while
  // they are on their way.
  EXPECT_FALSE(picker->OkButton()->isEnabled());
  // Enter goes where the keyboard is: Cancel, the one button it can reach.
  const std::vector<QWidget*> stops = testing::TabStops(*picker);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(qobject_cast<QPushButton*>(stops[0])->text(), "Cancel");
  const QSize waiting = picker->size();
  picker->OkButton()->click();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(picker->isVisible());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
  ASSERT_TRUE(picker->isVisible());
  EXPECT_EQ(picker->result(), 0);  // neither accepted nor rejected
  ASSERT_EQ(names.arrived.size(), 1u);
  names.arrived[0](std::vector<std::string>{"Pc2", "Pc1"});
  EXPECT_FALSE(picker->Waiting());
  // Of fixed size, it does not jump as the waiting line goes.
  QCoreApplication::processEvents();
  EXPECT_EQ(picker->size(), waiting);
  EXPECT_TRUE(picker->OkButton()->isEnabled());
  EXPECT_TRUE(picker->List()->isEnabled());
  ASSERT_EQ(picker->List()->count(), 2);
  EXPECT_EQ(picker->List()->item(0)->text(), "Pc1");
  // With the list there, the keyboard is on it and Enter is OK.
  EXPECT_EQ(QApplication::focusWidget(), picker->List());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(picker->result(), QDialog::Accepted);

  // A failed fetch ends the waiting with an empty list; a list that arrives
  // after the picker closed goes nowhere.
  picker = std::make_unique<CActivePCDlg>(&names);
  names.arrived[1](std::nullopt);
  EXPECT_FALSE(picker->Waiting());
  EXPECT_TRUE(picker->OkButton()->isEnabled());
  EXPECT_EQ(picker->List()->count(), 0);
  picker = std::make_unique<CActivePCDlg>(&names);
  picker.reset();
  names.arrived[2](std::vector<std::string>{"Pc1"});
}

QString TextOf(QWidget* w) {
  auto* button = qobject_cast<QAbstractButton*>(w);
  return button ? button->text() : QString();
}

// Each "+" comes after its field.
TEST_F(NoteWindowTest, TheKeyboardGoesThroughSendToAsItStands) {
  CSendToDlg dialog(nullptr);
  const std::vector<QWidget*> stops = testing::TabStops(dialog);
  ASSERT_EQ(stops.size(), 7u);
  EXPECT_EQ(stops[0], dialog.ToEdit());
  EXPECT_EQ(TextOf(stops[1]), "+");
  EXPECT_EQ(stops[2], dialog.CcEdit());
  EXPECT_EQ(TextOf(stops[3]), "+");
  EXPECT_EQ(stops[4], dialog.DeleteBox());
  EXPECT_EQ(TextOf(stops[5]), "OK");
  EXPECT_EQ(TextOf(stops[6]), "Cancel");
}

// The nine presets are one stop, the one last chosen, first as they stand
// above the fields; the arrows go between them as they stand in their
// grid of three rows, filled column by column.
TEST_F(NoteWindowTest, ThePresetsAreOneStopWithTheArrowsBetweenThem) {
  CNoteSettingDlg dialog(NoteAppearance{"Memo", true, false, kNotePresets[0]});
  auto preset = [&dialog](int n) { return dialog.findChild<QPushButton*>(QString("preset%1").arg(n)); };
  NoteLookFields* f = dialog.Fields();
  std::vector<QWidget*> stops = testing::TabStops(dialog);
  ASSERT_EQ(stops.size(), 6u);
  EXPECT_EQ(stops[0], preset(1));
  EXPECT_EQ((std::vector<QWidget*>(stops.begin() + 1, stops.begin() + 4)),
            (std::vector<QWidget*>{f->Subject(), f->ShowDate(), f->StayOnTop()}));
  struct Step {
    Qt::Key key;
    int to;
  } steps[] = {{Qt::Key_Down, 2}, {Qt::Key_Right, 5}, {Qt::Key_Right, 8}, {Qt::Key_Right, 8},
               {Qt::Key_Down, 9}, {Qt::Key_Down, 9},  {Qt::Key_Up, 8},    {Qt::Key_Left, 5}};
  for (const Step& step : steps) {
    QTest::keyClick(QApplication::focusWidget(), step.key);
    EXPECT_EQ(QApplication::focusWidget(), preset(step.to)) << step.key << " to " << step.to;
  }
  // Tab leaves the group, and coming back lands on the one left.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), f->Subject());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), preset(5));
}

TEST_F(NoteWindowTest, ThePreviewsPartsPickTheirColoursAndThePresetsSetAll) {
  CNoteSettingDlg dialog(NoteAppearance{"Memo", true, false, kNotePresets[0]});
  CNotePreview* preview = dialog.Fields()->Preview();
  std::vector<ColorRef> offered;
  preview->m_pickColor = [&offered](ColorRef start) {
    offered.push_back(start);
    return std::optional<ColorRef>(0x123456);
  };
  preview->ClickAt({30, 5});  // the title strip
  EXPECT_EQ(preview->Colors().titleText, 0x123456u);
  preview->ClickAt({10, 30});  // the body
  EXPECT_EQ(preview->Colors().client, 0x123456u);
  preview->ClickAt({1, 1});  // the frame
  EXPECT_EQ(preview->Colors().frame, 0x123456u);
  EXPECT_EQ(offered, (std::vector<ColorRef>{0xFF0000, 0xD3EAED, 0x63B3BE}));
  dialog.findChild<QPushButton*>("preset9")->click();
  EXPECT_EQ(dialog.Look().colors, kNotePresets[8]);
  EXPECT_EQ(dialog.Look().title, "Memo");
  EXPECT_TRUE(dialog.Look().showDate);
}

TEST_F(NoteWindowTest, TheNoteSettingsCommandAppliesTheDialog) {
  CNoteWnd* note = New();
  note->resize(500, 200);
  appearance = NoteAppearance{"Plans", true, true, kNotePresets[3]};
  Run(note, ID_NOTE_SETTINGS);
  EXPECT_EQ(note->Note().Title, "Plans");
  EXPECT_TRUE(note->Note().ShowDate);
  EXPECT_EQ(note->Note().ClientColor, kNotePresets[3].client);
  EXPECT_EQ(note->Body()->m_crBanner, kNotePresets[3].client);
  EXPECT_TRUE(note->ShownCaption().contains(" - Plans"));
}

TEST_F(NoteWindowTest, TheNewNotePageWritesPresetNine) {
  CPreferencesSheet sheet(windows->Host());
  EXPECT_EQ(sheet.Tabs()->tabText(0), "New Note");
  EXPECT_EQ(sheet.Tabs()->tabText(1), "Options");
  EXPECT_EQ(sheet.Tabs()->tabText(2), "Yorewire");
  sheet.PostPage()->findChild<QPushButton*>("preset9")->click();
  sheet.OnOK();
  EXPECT_EQ(profile.values.at("Default/FrameColor").text, std::to_string(0xB103FC));
  EXPECT_EQ(profile.values.at("Default/ClientColor").text, std::to_string(0xEFCDFE));
  EXPECT_EQ(profile.values.at("Default/TitleTextColor").text, std::to_string(0xFFFFFF));
  // What the user left alone is not written: it still comes from where it came.
  EXPECT_EQ(profile.values.size(), 3u);
  // A new note now takes them.
  EXPECT_EQ(New()->Note().FrameColor, 0xB103FCu);
}

TEST_F(NoteWindowTest, TheOptionsPageEnablesAndUnchecksAsTheBoxesChange) {
  CSettingOptions page(windows->Host());
  EXPECT_FALSE(page.NoClutter()->isChecked());
  EXPECT_FALSE(page.Resize()->isEnabled());
  EXPECT_TRUE(page.Confirm()->isChecked());
  EXPECT_FALSE(page.Deletes()->isChecked());
  page.NoClutter()->setChecked(true);
  EXPECT_TRUE(page.Resize()->isEnabled());
  EXPECT_TRUE(page.ApplyNew()->isEnabled());
  page.ApplyNew()->click();  // on
  page.ApplyNew()->click();  // off again: neither applies
  EXPECT_FALSE(page.NoClutter()->isChecked());
  EXPECT_FALSE(page.ApplyReceived()->isEnabled());
}

TEST_F(NoteWindowTest, TheSampleNotePlacesNewNotes) {
  // The sample shows the colours new notes take.
  profile.values["Default/ClientColor"] = Value{std::to_string(kNotePresets[8].client), true};
  profile.values["Default/FrameColor"] = Value{std::to_string(kNotePresets[8].frame), true};
  profile.values["Default/TitleTextColor"] = Value{std::to_string(kNotePresets[8].titleText), true};
  CSettingOptions page(windows->Host());
  page.NoClutter()->setChecked(true);
  page.ApplyNew()->click();
  page.Resize()->click();
  CNoteWnd* sample = page.Sample();
  ASSERT_NE(sample, nullptr);
  EXPECT_TRUE(sample->PlacementMode());
  EXPECT_EQ(sample->Note().Title, "For No Clutter");
  EXPECT_EQ((NoteColors{sample->Note().ClientColor, sample->Note().FrameColor, sample->Note().TitleTextColor}),
            kNotePresets[8]);
  EXPECT_EQ(sample->geometry(), QRect(0, 0, 200, 200));
  page.Resize()->click();  // one sample at a time
  EXPECT_EQ(page.Sample(), sample);
  sample->setGeometry(40, 50, 300, 150);
  sample->OnCloseBox();
  Flush();
  EXPECT_EQ(page.Sample(), nullptr);
  EXPECT_EQ(page.SampleRect(), (NoClutterRect{40, 50, 340, 200}));
  page.Deletes()->setChecked(true);
  page.OnOK();
  EXPECT_EQ(profile.values.at("Default/Left").text, "40");
  EXPECT_EQ(profile.values.at("Default/Bottom").text, "200");
  EXPECT_EQ(profile.values.at("Default/XHideDeleteNote").text, "1");
  EXPECT_EQ(New()->WindowRect(), (NoteRect{40, 50, 340, 200}));
}

TEST_F(NoteWindowTest, OkTakesAnOpenSamplesPlaceAndClosesIt) {
  auto page = std::make_unique<CSettingOptions>(windows->Host());
  page->NoClutter()->setChecked(true);
  page->ApplyReceived()->click();
  page->Resize()->click();
  QPointer<CNoteWnd> sample(page->Sample());
  sample->setGeometry(5, 6, 100, 80);
  page->OnOK();
  Flush();
  EXPECT_TRUE(sample.isNull());
  EXPECT_EQ(profile.values.at("Default/Right").text, "105");
  EXPECT_EQ(profile.values.at("Default/NoClutterReceived").text, "1");
  // A page that goes while its sample is open takes the sample with it.
  page = std::make_unique<CSettingOptions>(windows->Host());
  page->NoClutter()->setChecked(true);
  page->Resize()->click();
  sample = page->Sample();
  page.reset();
  Flush();
  EXPECT_TRUE(sample.isNull());
}

TEST_F(NoteWindowTest, TheYorewirePage) {
  CSettingYorewire page;
  EXPECT_TRUE(page.Show()->isChecked());
  page.Show()->setChecked(false);
  page.OnOK();
  EXPECT_EQ(profile.values.at("Default/DisplayYorewire"), (Value{"0", true}));
}

}  // namespace
}  // namespace ostrel
