// The export options dialog on the offscreen screen against a scripted
// server: every box ticked at first, nothing without machines or a file,
// the export with the busy window up and the dialog deaf to Esc and its
// close box, "Export completed." only for a written workbook.
#include <QCheckBox>
#include <QCloseEvent>
#include <QPushButton>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "console/core/gui/busydlg.h"
#include "console/inventory/gui/exportoptionsdlg.h"
#include "golden.h"
#include "qtapp.h"
#include "reportfixture.h"
#include "scriptedserver.h"
#include "startdir_fixture.h"

namespace ostrel {
namespace {

using testing::ProcessUntil;

class ExportOptionsTest : public testing::StartDirTest {
 protected:
  void SetUp() override {
    StartDirTest::SetUp();
    testing::App();
  }
  // A server slow enough for the export to be seen running: Pc01's report,
  // none for any other machine.
  testing::ScriptedServer server{[](const Bytes& request) -> std::optional<Bytes> {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    if (std::string(request.begin() + 4, request.end()) == "Pc01") return testing::kInfoReply;
    return Hex("08 20 00 00");
  }};
  std::unique_ptr<CExportOptionsDlg> Dialog(std::vector<std::string> names) {
    const Endpoint at = server.endpoint();
    auto dialog = std::make_unique<CExportOptionsDlg>([at] { return at; }, false);
    dialog->SetPCList(names);
    dialog->m_inform = [this](const QString& t) { told << t; };
    dialog->m_askFile = [this]() -> std::optional<std::string> {
      ++askedFile;
      return file;
    };
    dialog->show();
    return dialog;
  }

  std::optional<std::string> file;
  int askedFile = 0;
  QStringList told;
};

TEST_F(ExportOptionsTest, EveryBoxTickedAndNothingWithoutMachinesOrAFile) {
  auto dialog = Dialog({});
  for (const char* box : {"Processor", "Memory", "Windows", "Computer", "Drives", "Printers", "Devices", "Software",
                          "Merge Cells"})
    EXPECT_TRUE(dialog->Box(box)->isChecked()) << box;
  dialog->Box("Devices")->setChecked(false);
  EXPECT_FALSE(dialog->Options().devices);
  EXPECT_TRUE(dialog->Options().mergeCells);
  EXPECT_FALSE(dialog->Options().revealProductKey);  // no administrator here
  dialog->OnOK();
  EXPECT_EQ(askedFile, 0);

  dialog->SetPCList({"Pc01"});
  dialog->OnOK();  // the file's dialog cancelled: the options stay as they were
  EXPECT_EQ(askedFile, 1);
  EXPECT_FALSE(dialog->Exporting());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->Box("Devices")->isChecked());
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(ExportOptionsTest, TheExportRunsUntilTheWorkbookIsWritten) {
  auto dialog = Dialog({"Pc01", "Pc02"});
  file = StartPath("SystemInfo.xlsx");
  dialog->OnOK();
  ASSERT_TRUE(dialog->Exporting());
  EXPECT_FALSE(dialog->OkButton()->isEnabled());
  EXPECT_FALSE(dialog->CancelButton()->isEnabled());
  EXPECT_EQ(CBusyDlg::Instance().Count(), 1);
  // Neither Esc nor the close box ends it.
  dialog->reject();
  QCloseEvent close;
  QCoreApplication::sendEvent(dialog.get(), &close);
  EXPECT_FALSE(close.isAccepted());
  EXPECT_TRUE(dialog->isVisible());

  ASSERT_TRUE(ProcessUntil([&] { return !told.isEmpty(); }));
  // Pc02 has no stored report: no rows, and named.
  EXPECT_EQ(told, QStringList{"Export completed.\n\nThe server keeps no report of these machines, which are not in "
                              "the workbook: Pc02."});
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(CBusyDlg::Instance().Count(), 0);
  EXPECT_TRUE(std::filesystem::exists(*file));
  EXPECT_EQ(server.connections(), 2);
}

TEST_F(ExportOptionsTest, AFailedWriteKeepsTheDialogAndSaysWhy) {
  auto dialog = Dialog({"Pc01"});
  file = dir_ + "/missing/SystemInfo.xlsx";
  dialog->OnOK();
  ASSERT_TRUE(ProcessUntil([&] { return !told.isEmpty(); }));
  ASSERT_EQ(told.size(), 1);
  EXPECT_TRUE(told[0].startsWith("The workbook \"" + QString::fromStdString(*file) + "\" could not be written: "))
      << told[0].toStdString();
  EXPECT_NE(dialog->result(), QDialog::Accepted);
  EXPECT_TRUE(dialog->OkButton()->isEnabled());
  EXPECT_FALSE(dialog->Exporting());
  EXPECT_EQ(CBusyDlg::Instance().Count(), 0);
}

}  // namespace
}  // namespace ostrel
