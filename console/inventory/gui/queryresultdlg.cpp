// The query result dialog.
#include "console/inventory/gui/queryresultdlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "console/core/gui/dialogunits.h"
#include "console/core/gui/errorbox.h"
#include "console/core/pclist.h"
#include "console/inventory/querypages.h"
#include "platform/textcodec.h"

namespace ostrel {
namespace {

// Wire text is CP1252 and is converted to UTF-8 for display.
QString FromWire(std::string_view text) { return QString::fromStdString(Cp1252ToUtf8(text)); }

QLabel* Heading(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

}  // namespace

// The manager is held by reference and must outlive the dialog. The raw result is kept so Export
// can read the names again.
CQueryResultDlg::CQueryResultDlg(CQueryManager& manager, const QueryCriteria& criteria, const std::string& result,
                                 QWidget* parent)
    : QDialog(parent, kDialogFlags), manager_(manager), result_(result) {
  setWindowTitle("Query result");
  criteria_ = new QPlainTextEdit(this);
  criteria_->setReadOnly(true);
  // Each CRLF pair in the criteria text becomes a single line feed before it is shown.
  criteria_->setPlainText(FromWire(QueryCriteriaText(criteria)).replace("\r\n", "\n"));
  machines_ = new QListWidget(this);
  machines_->setSortingEnabled(true);
  // Machine names come from the network: plain text only.
  for (const std::string& name : DisplayPcNames(result)) machines_->addItem(FromWire(name));
  // The count is read after the list is filled, so it equals the number of names added.
  count_ = new QLabel(QString::number(machines_->count()), this);
  name_ = new QLineEdit(this);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  QPushButton* save = buttons->addButton("&Save", QDialogButtonBox::ActionRole);
  QPushButton* exportButton = buttons->addButton("&Export", QDialogButtonBox::ActionRole);
  connect(exportButton, &QPushButton::clicked, this, [this] { OnExport(); });
  // Save closes the dialog whenever OnSave returns true, which happens even when the save itself
  // failed and was reported.
  connect(save, &QPushButton::clicked, this, [this] {
    if (OnSave()) QDialog::accept();
  });
  // OK goes through the overridden accept, which may save first.
  connect(buttons, &QDialogButtonBox::accepted, this, &CQueryResultDlg::accept);

  auto* grid = new QGridLayout(this);
  grid->setSizeConstraint(QLayout::SetFixedSize);
  grid->addWidget(Heading("Query : ", this), 0, 0);
  grid->addWidget(Heading("Result :", this), 0, 1);
  grid->addWidget(criteria_, 1, 0);
  grid->addWidget(machines_, 1, 1);
  auto* countRow = new QHBoxLayout;
  countRow->addWidget(new QLabel("No of PC's matching the query : ", this));
  countRow->addWidget(count_);
  countRow->addStretch(1);
  grid->addLayout(countRow, 2, 0, 1, 2);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(Heading("Save As : ", this));
  nameRow->addWidget(name_, 1);
  grid->addLayout(nameRow, 3, 0, 1, 2);
  grid->addWidget(buttons, 4, 0, 1, 2);

  m_inform = [this](const QString& text) { ShowMessageBox(this, QMessageBox::Information, text); };
}

bool CQueryResultDlg::OnSave() {
  // The trimmed name is written back into the edit. For example, "  Old PCs " becomes "Old PCs".
  QString name = name_->text().trimmed();
  name_->setText(name);
  // An empty name keeps the dialog open with the focus on the name edit.
  if (name.isEmpty()) {
    m_inform(kInvalidQueryName);
    name_->setFocus();
    return false;
  }
  // A name that cannot be put into wire text is reported just as a failed save is, and both still
  // return true.
  std::optional<std::string> wire = Utf8ToCp1252(name.toStdString());
  if (!wire || !manager_.SaveQuery(*wire)) m_inform(kUnableToSaveQuery);
  return true;
}

void CQueryResultDlg::OnExport() {
  // The names are rebuilt from the kept result. Nothing happens when there are none or when no
  // export function was set.
  std::vector<std::string> names = DisplayPcNames(result_);
  if (!names.empty() && m_export) m_export(names, this);
}

void CQueryResultDlg::accept() {
  // A name typed and OK pressed saves the query too.
  if (!name_->text().trimmed().isEmpty() && !OnSave()) return;
  QDialog::accept();
}

}  // namespace ostrel
