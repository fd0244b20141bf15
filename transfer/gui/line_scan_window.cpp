/*
 * Runs the line scan on a worker beside the window and turns its result into table rows the user
 * can pick from. ScanClicked borrows the shared settings for the scan, waits for the worker to
 * return, puts the settings back and fills the table from found_. WindowProgress carries each try
 * from the worker to the widgets and the stop flag the other way. ChooseClicked hands the picked
 * row to onChosen, and PresetLinkDialog carries such a number and rate into the link dialog. While
 * scanning_ is set, the exit button and every other way of closing become a stop.
 */
#include "transfer/gui/line_scan_window.h"

#include <atomic>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "link/probes.h"
#include "platform/gui/beside.h"
#include "platform/gui/help.h"
#include "platform/gui/window_place.h"
#include "transfer/gui/link_dialog.h"
#include "transfer/link_parameters.h"

namespace namelor {

namespace {

QString Text(const std::string& utf8) { return QString::fromUtf8(utf8.c_str()); }

// The scan's progress, from the scan's worker to the window.
class WindowProgress final : public ScanProgress {
 public:
  // The flag is held by reference, so a stop pressed in the middle of a scan is seen here.
  WindowProgress(LineScanWindow& window, SerialPort& port, const std::atomic<bool>& stop)
      : w_(window), port_(port), stop_(stop) {}
  // Called on the worker, so the widgets are touched in the posted step alone. That step takes the
  // window and plain values, not this object, which lives no longer than the scan; the count is
  // copied for the same reason.
  void Trying(int network, int baudIndex, int done, int total) override {
    const int found = found_;
    PostToWindow(&w_, [w = &w_, network, baudIndex, done, total, found] {
      w->ProgressBar1->setMaximum(total);
      w->ProgressBar1->setValue(done);
      w->ScanStatus->setText(QStringLiteral("Сетевой номер  %1,  %2 бод,  найдено %3")
                             .arg(network)
                             .arg(BaudRateFor(baudIndex))
                             .arg(found));
    });
    port_.Hooks().PollStop();
  }
  void Found(const FoundController&) override { ++found_; }
  bool Cancelled() override { return stop_; }

 private:
  LineScanWindow& w_;
  SerialPort& port_;
  const std::atomic<bool>& stop_;
  // The window's own found_ is assigned when ScanLine returns, so the running count needs a
  // counter of its own.
  int found_ = 0;
};

}  // namespace

LineScanWindow::LineScanWindow(AppState& state, SerialPort& port, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), state_(state), port_(port), boxes_(boxes) {
  setObjectName(QStringLiteral("LineScanWindow"));
  setWindowTitle(QStringLiteral("Контроллеры на линии"));
  SetHelpContext(this, 25);
  Combobox1 = new QComboBox(this);
  Combobox1->setObjectName(QStringLiteral("Combobox1"));
  for (const char* item : BaudItems()) Combobox1->addItem(QString::fromUtf8(item));
  ScanStatus = new QLabel(this);
  ScanStatus->setObjectName(QStringLiteral("ScanStatus"));
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setValue(0);
  Table1 = new QTableWidget(0, 5, this);
  Table1->setObjectName(QStringLiteral("Table1"));
  Table1->setHorizontalHeaderLabels({QStringLiteral("Номер"), QStringLiteral("Скорость"), QStringLiteral("Комплект"),
                                     QStringLiteral("Версия"), QStringLiteral("Состояние")});
  Table1->setSelectionBehavior(QAbstractItemView::SelectRows);
  Table1->setSelectionMode(QAbstractItemView::SingleSelection);
  Table1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Table1->verticalHeader()->hide();
  Table1->horizontalHeader()->setStretchLastSection(true);
  // Every column as wide as its widest text, the header's included, run after run.
  Table1->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  Button1 = new QPushButton(QStringLiteral("Опрос"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(QStringLiteral("Выбрать"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setEnabled(false);
  Button3 = new QPushButton(QStringLiteral("Выход"), this);
  Button3->setObjectName(QStringLiteral("Button3"));

  auto* rate = new QHBoxLayout;
  rate->addWidget(new QLabel(QStringLiteral("Скорость обмена"), this));
  rate->addWidget(Combobox1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  buttons->addStretch(1);
  buttons->addWidget(Button3);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(rate);
  layout->addWidget(ScanStatus);
  layout->addWidget(ProgressBar1);
  layout->addWidget(Table1, 1);
  layout->addLayout(buttons);
  resize(560, 360);

  connect(Button1, &QPushButton::clicked, this, &LineScanWindow::ScanClicked);
  connect(Button2, &QPushButton::clicked, this, &LineScanWindow::ChooseClicked);
  connect(Button3, &QPushButton::clicked, this, &LineScanWindow::ExitClicked);
  // The row is selected first because ChooseClicked reads the selection, not the row clicked.
  connect(Table1, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
    Table1->selectRow(row);
    ChooseClicked();
  });
  // Clearing the table at the start of a scan can change the selection too; the scanning_ test
  // keeps the button off then.
  connect(Table1, &QTableWidget::itemSelectionChanged, this,
          [this] { Button2->setEnabled(!scanning_ && !Table1->selectedItems().isEmpty()); });
}

void LineScanWindow::ScanClicked() {
  // The window stays live while the scan runs, so a second call can arrive before the first has
  // returned.
  if (scanning_) return;
  if (state_.settings.PortIndex < 0 || state_.settings.PortIndex > 3) {
    boxes_.Error(this, QStringLiteral("Последовательный порт не выбран"));
    return;
  }
  scanning_ = true;
  // A stop left from the previous run would cancel this one at its first check.
  stop_ = false;
  port_.Hooks().StopWaits(false);
  Button1->setEnabled(false);
  Button2->setEnabled(false);
  Button3->setText(QStringLiteral("Стоп"));
  Table1->setRowCount(0);
  found_.clear();

  // The scan tries numbers and rates in the settings the port reads; the
  // user's own stay as they were.
  const std::uint8_t network = state_.settings.NetworkNumber, baud = state_.settings.BaudIndex;
  // Link is kept as well, since the echo probe below overwrites it.
  const std::uint8_t link = state_.settings.Link;
  const std::string portName = "Com" + std::to_string(state_.settings.PortIndex + 1);
  ScanRange range = DefaultScanRange();
  // Entry 0 stands for all rates and leaves the default range; entry 3 gives the single baud index
  // 2.
  if (const int i = Combobox1->currentIndex(); i >= 1 && i <= 7) range.baudIndices = {i - 1};
  bool opened = false;
  // The open, the echo probe and the scan run beside the window; "Стоп" and
  // the close stop their waits from here.
  RunBeside([&] {
    // The step uses locals by reference, so RunBeside must not return before it ends. A failed
    // open leaves found_ empty, and the table with it.
    opened = port_.OpenPort(portName, 5, 1);
    if (!opened) return;
    const LinkType type = state_.settings.link();
    // On a current loop the probed type has to be in the settings before ScanLine, which works
    // from them.
    if (type == LinkType::CurrentLoop || type == LinkType::CurrentLoopTwoWire)
      state_.settings.Link = static_cast<std::uint8_t>(ProbeEcho(port_, type));
    WindowProgress progress(*this, port_, stop_);
    found_ = ScanLine(port_, state_.settings, range, progress);
  });
  if (opened) {
    // After a stop the bar stays where the scan got to.
    if (!stop_) ProgressBar1->setValue(ProgressBar1->maximum());
    ScanStatus->setText(QStringLiteral("%1: найдено ЛОРИМ - %2")
                        .arg(stop_ ? QStringLiteral("Опрос остановлен") : QStringLiteral("Опрос завершен"))
                        .arg(found_.size()));
  }
  // Done outside the step, so the settings come back after a failed open or a stop too.
  state_.settings.NetworkNumber = network;
  state_.settings.BaudIndex = baud;
  state_.settings.Link = link;
  port_.Hooks().StopWaits(false);
  if (port_.Gone()) boxes_.Error(this, Text(PortGoneText(port_)));
  port_.ReleaseIfShared();

  Table1->setRowCount(static_cast<int>(found_.size()));
  for (std::size_t r = 0; r < found_.size(); ++r) {
    const FoundController& c = found_[r];
    // Four hex digits with leading zeros: 0x12A shows as "012A".
    char version[8];
    std::snprintf(version, sizeof version, "%04X", c.version);
    const QString cells[5] = {QString::number(c.network), QString::number(BaudRateFor(c.baudIndex)),
                              Text(ScanModelText(c)), QString::fromLatin1(version), Text(ScanStateText(c))};
    for (int col = 0; col < 5; ++col) Table1->setItem(static_cast<int>(r), col, new QTableWidgetItem(cells[col]));
  }
  // Cleared before the first row is selected, so the selection handler no longer holds the choose
  // button off.
  scanning_ = false;
  Button1->setEnabled(true);
  Button3->setText(QStringLiteral("Выход"));
  if (!found_.empty()) Table1->selectRow(0);
  Button2->setEnabled(!found_.empty());
}

void LineScanWindow::ChooseClicked() {
  const auto selected = Table1->selectionModel() ? Table1->selectionModel()->selectedRows() : QModelIndexList{};
  if (scanning_ || selected.isEmpty()) return;
  const int row = selected.front().row();
  // Rows are filled in the order of found_, so the row number is also the index there.
  if (row < 0 || row >= static_cast<int>(found_.size())) return;
  const FoundController& chosen = found_[static_cast<std::size_t>(row)];
  // A warning, not a refusal: the choice goes through after the message. A controller whose set is
  // unknown raises none.
  if (chosen.model && state_.currentModel <= static_cast<std::uint8_t>(DeviceModel::Model17) &&
      static_cast<std::uint8_t>(*chosen.model) != state_.currentModel) {
    FoundController configured;
    configured.model = static_cast<DeviceModel>(state_.currentModel);
    boxes_.Message(this, QStringLiteral("ЛОРИМ с сетевым номером %1 — комплект «%2», а в «Выбор конфигурации ЛОРИМ» "
                                        "задан «%3».\nСмените конфигурацию: иначе список не совпадет с контроллером.")
                             .arg(chosen.network)
                             .arg(Text(ScanModelText(chosen)), Text(ScanModelText(configured))));
  }
  if (onChosen) onChosen(found_[row].network, found_[row].baudIndex);
  accept();
}

// During a scan: "Стоп" ends the wait for the number being probed at once,
// and the scan with it.
void LineScanWindow::ExitClicked() {
  if (scanning_) {
    // The flag goes up before the wait is broken; the other way round the worker could wake, find
    // no cancel and go on to the next number.
    stop_ = true;
    port_.Hooks().StopWaits(true);
    return;
  }
  reject();
}

// The title bar's close and Escape during a scan stop it; the window stays
// until the scan has returned.
void LineScanWindow::reject() {
  // ExitClicked and reject call each other, but on opposite values of scanning_, so the calls
  // cannot loop.
  if (scanning_) {
    ExitClicked();
    return;
  }
  QDialog::reject();
}

// Unticking a ticked box also runs the dialog's toggled handler, which updates the engine's
// searchTicked. The rate list has the all-rates entry first, hence the plus one: baud index 2 is
// entry 3. The number must not be 255, which the dialog takes as nothing selected when it closes.
void PresetLinkDialog(AppState& state, LinkDialog& dialog, int network, int baudIndex) {
  state.selectedNetworkNumber = static_cast<std::uint8_t>(network);
  dialog.CheckBox1->setChecked(false);
  dialog.Engine().nextComboIndex = baudIndex + 1;
}

}  // namespace namelor
