// The installed-on dialog.
#include "console/inventory/gui/installedondlg.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>

#include "console/core/controls/gui/flatbitmapbutton.h"
#include "console/core/gui/dialogunits.h"
#include "console/core/pclist.h"
#include "console/inventory/gui/dialogcaption.h"
#include "platform/textcodec.h"

namespace ostrel {

// Each name from DisplayPcNames is converted from wire text (CP1252) to UTF-8. Because sorting is
// on before the items are added, the list is kept sorted as they arrive.
CInstalledOnDlg::CInstalledOnDlg(const std::string& installedOn, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Software");
  setWindowFlags(kDialogFlags);
  machines_ = new QListWidget(this);
  machines_->setSortingEnabled(true);
  // The scroll bar is always shown.
  machines_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  for (const std::string& name : DisplayPcNames(installedOn))
    machines_->addItem(QString::fromStdString(Cp1252ToUtf8(name)));
  auto* layout = new QVBoxLayout(this);
  // With a fixed size constraint the dialog takes its layout's size and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(CaptionLabel("Installed on", this));
  layout->addWidget(machines_);
  layout->addLayout(MakeOkRow(this));
}

}  // namespace ostrel
