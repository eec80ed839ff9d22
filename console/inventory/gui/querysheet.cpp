// The query sheet.
#include "console/inventory/gui/querysheet.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

#include "console/core/controls/gui/artworkimage.h"
#include "console/core/errorlog.h"
#include "console/core/gui/dialogunits.h"
#include "console/core/gui/errorbox.h"
#include "console/inventory/gui/queryresultdlg.h"
#include "console/inventory/querypages.h"

namespace ostrel {
namespace {

// Plain text, so that a caption is never read as rich-text markup; the label keeps its own font,
// only made bold.
QLabel* Bold(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

QLabel* Plain(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// Only a line edit or a combo has text here; a combo gives its edit text, which may be something
// not in its list, and any other widget or null gives an empty string.
QString TextOf(const QWidget* field) {
  if (auto* edit = qobject_cast<const QLineEdit*>(field)) return edit->text();
  if (auto* combo = qobject_cast<const QComboBox*>(field)) return combo->currentText();
  return {};
}

}  // namespace

// query_ gets a poster that queues each step onto this object's thread, so the query's completion
// handler runs on the user-interface thread and not where the exchange ran.
CQuerySheet::CQuerySheet(CQueryManager& manager, QWidget* parent)
    : QDialog(parent, kDialogFlags),
      manager_(manager),
      query_([this](std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); }) {
  setWindowTitle("Query");
  tabs_ = new QTabWidget(this);
  for (int i = 0; i < kQueryPageCount; ++i) tabs_->addTab(BuildPage(i), QString::fromUtf8(QueryPages()[i].caption));
  // When this fires the new tab already shows, while current_ still holds the page being left, so
  // that page is the one checked.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int next) {
    // setCurrentIndex below fires this handler again; reverting_ keeps that second call from
    // checking the page once more.
    if (reverting_) return;
    std::optional<QueryCheckFailure> failure = CheckPage(current_);
    if (failure) {
      // The page with the wrong value is back in front before its message
      // shows, and keeps the user there, its field focused.
      reverting_ = true;
      tabs_->setCurrentIndex(current_);
      reverting_ = false;
      Refuse(*failure);
      return;
    }
    // current_ moves on only once the page left has passed, so it always names a page whose values
    // were accepted or the first page.
    current_ = next;
  });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  QPushButton* defaults = buttons->addButton("Default", QDialogButtonBox::ResetRole);
  connect(defaults, &QPushButton::clicked, this, [this] { OnDefault(); });
  // OK does not accept the dialog: it runs the query, and the sheet stays open for the next one.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnRunQuery(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Every page's tab in sight, as the sheet's tabs are its table of contents.
  tabs_->setUsesScrollButtons(false);
  auto* layout = new QVBoxLayout(this);
  // The sheet takes the size its largest page needs and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(tabs_);
  layout->addWidget(buttons);

  m_inform = [this](const QString& text) { ShowMessageBox(this, QMessageBox::Information, text); };
  m_showResult = [this](const QueryCriteria& criteria, const std::string& result) {
    CQueryResultDlg dialog(manager_, criteria, result, this);
    // m_export is copied when a result opens, so an export set after construction, as
    // ShowQuerySheet does, still reaches the result.
    dialog.m_export = m_export;
    ExecAboveNotes(dialog);
  };
  // The manager reads field values through this sheet from now on; the destructor detaches it, so
  // the manager never keeps a destroyed sheet.
  manager_.AttachPages(this);
}

CQuerySheet::~CQuerySheet() { manager_.AttachPages(nullptr); }

QWidget* CQuerySheet::MakeField(const QueryField& f, QWidget* parent) {
  QWidget* field;
  if (f.kind == QueryFieldKind::Combo) {
    auto* combo = new QComboBox(parent);
    // The items are only suggestions: the combo takes any typed text, and NoInsert keeps that text
    // out of the list.
    combo->setEditable(true);
    for (const char* item : f.items) combo->addItem(QString::fromUtf8(item));
    if (f.sorted) combo->model()->sort(0);
    combo->setInsertPolicy(QComboBox::NoInsert);
    field = combo;
  } else {
    auto* edit = new QLineEdit(parent);
    // Only the ASCII digits 0 to 9 are accepted, and an empty field stays allowed.
    if (f.digitsOnly) edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    field = edit;
  }
  field->setEnabled(f.enabled);
  // The field is registered before its default is set, as SetFieldText finds fields through
  // fields_; a second field with the same criterion replaces the first here.
  fields_[f.criterion] = field;
  SetFieldText(f.criterion, QString::fromStdString(QueryFieldDefault(f.criterion)));
  return field;
}

// A page: a label and a field a row; fields that share a row (the version
// numbers, the up time) stand side by side, each with its label above it or
// its unit after it.
QWidget* CQuerySheet::BuildPage(int index) {
  const QueryPage& page = QueryPages()[index];
  auto* widget = new QWidget(tabs_);
  auto* grid = new QGridLayout(widget);
  int row = 0;
  auto* head = new QHBoxLayout;
  auto* icon = new QLabel(widget);
  icon->setPixmap(QPixmap::fromImage(LoadArtwork(page.icon)));
  head->addWidget(icon);
  head->addWidget(Bold(QString::fromUtf8(page.title), widget), 1);
  // Rows span three columns: label, field and unit.
  grid->addLayout(head, row++, 0, 1, 3);
  QHBoxLayout* shared = nullptr;
  for (std::size_t i = 0; i < page.fields.size(); ++i) {
    const QueryField& f = page.fields[i];
    // A field opens a shared row when the next field has sameRow; for A, then B and C both with
    // sameRow, A creates the shared box and B and C join it through shared.
    bool nextShares = i + 1 < page.fields.size() && page.fields[i + 1].sameRow;
    if (f.heading) grid->addWidget(Bold(QString::fromUtf8(f.heading), widget), row++, 0, 1, 3);
    QWidget* field = MakeField(f, widget);
    if (f.sameRow || nextShares) {
      if (!f.sameRow) {
        shared = new QHBoxLayout;
        grid->addLayout(shared, row++, 0, 1, 3);
      }
      auto* cell = new QVBoxLayout;
      // An empty label adds no label; the label is read through its first character, so it may not
      // be null.
      if (*f.label) cell->addWidget(Plain(f.label, widget));
      auto* line = new QHBoxLayout;
      line->addWidget(field);
      if (f.unit) line->addWidget(Plain(f.unit, widget));
      cell->addLayout(line);
      shared->addLayout(cell);
      continue;
    }
    // Only fields in rows of their own get a buddy label, whose enabled state follows the field's.
    QLabel* label = Plain(f.label, widget);
    label->setEnabled(f.enabled);
    label->setBuddy(field);
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
    if (f.unit) grid->addWidget(Plain(f.unit, widget), row, 2);
    ++row;
  }
  // The stretch after the last row keeps the rows at the top, and column 1 takes the spare width
  // for the fields.
  grid->setRowStretch(row, 1);
  grid->setColumnStretch(1, 1);
  return widget;
}

QWidget* CQuerySheet::Field(int criterion) const {
  auto it = fields_.find(criterion);
  // Null for a criterion that no page created.
  return it == fields_.end() ? nullptr : it->second;
}

std::optional<std::string> CQuerySheet::FieldText(int criterion) const {
  QWidget* field = Field(criterion);
  // No value, rather than an empty string, tells a missing field apart from an empty one.
  if (!field) return std::nullopt;
  return TextOf(field).toStdString();
}

// An unknown criterion does nothing, as both casts give null.
void CQuerySheet::SetFieldText(int criterion, const QString& text) {
  QWidget* field = Field(criterion);
  if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->setText(text);
  if (auto* combo = qobject_cast<QComboBox*>(field)) combo->setEditText(text);
}

void CQuerySheet::OnDefault() {
  // Every registered field on every page is reset, not only the page in front.
  for (const auto& [criterion, field] : fields_) SetFieldText(criterion, QString::fromStdString(QueryFieldDefault(criterion)));
}

std::optional<QueryCheckFailure> CQuerySheet::CheckPage(int index) {
  const QueryPage& page = QueryPages()[index];
  QueryCriteria values;
  // The page's values are gathered into a QueryCriteria so that CheckQueryPage can strip them in
  // place.
  for (const QueryField& f : page.fields) values.c(f.criterion) = TextOf(Field(f.criterion)).toStdString();
  std::optional<QueryCheckFailure> failure = CheckQueryPage(page, values);
  // Checked fields keep their stripped values, as far as the checks got.
  for (const QueryField& f : page.fields)
    if (f.check != QueryCheck::None) SetFieldText(f.criterion, QString::fromStdString(values.c(f.criterion)));
  return failure;
}

void CQuerySheet::Refuse(const QueryCheckFailure& failure) {
  // The message first, then the focus, so the focus lands on the field once the message box is
  // gone.
  m_inform(QString::fromUtf8(failure.message));
  if (QWidget* field = Field(failure.criterion)) field->setFocus();
}

void CQuerySheet::OnRunQuery() {
  // A second OK while a query runs is ignored; ShowRunning also disables OK.
  if (query_.busy()) return;
  // The fields go as typed: the page's checks run only when it is left.
  std::optional<CQueryManager::Exchange> exchange = manager_.PrepareQuery();
  if (!exchange) {
    // A refused preparation gets no message here; any other failure gets the general one.
    if (manager_.LastFailure() != CQueryManager::Failure::Refused) m_inform("Unable to Query.");
    return;
  }
  ShowRunning(true);
  // The handler runs through query_'s poster; the running state ends before the result dialog
  // opens, as that dialog blocks until closed.
  query_.start(std::move(*exchange), [this](std::optional<std::string> names) {
    ShowRunning(false);
    if (manager_.FinishQuery(std::move(names)))
      m_showResult(manager_.GetCriteria(), manager_.GetResult());
    else
      m_inform("Unable to Query.");
  });
}

void CQuerySheet::ShowRunning(bool running) {
  ok_->setEnabled(!running);
  if (running)
    setCursor(Qt::BusyCursor);
  else
    unsetCursor();
}

void DesktopQueryReporter::ShowRefusal(const std::string& utf8Text) { inform_(QString::fromStdString(utf8Text)); }

void DesktopQueryReporter::WriteErrorLog(const std::string& text, int code) { ostrel::WriteErrorLog(text, code); }

void ShowQuerySheet(CQueryManager& manager, FrameCommands& frame, QWidget* parent) {
  CQuerySheet sheet(manager, parent);
  sheet.m_export = [&frame](const std::vector<std::string>& names, QWidget* over) { frame.ExportMachines(names, over); };
  // Window-modal: only the parent window's chain is blocked, not the whole application.
  sheet.setWindowModality(Qt::WindowModal);
  ExecAboveNotes(sheet);
}

}  // namespace ostrel
