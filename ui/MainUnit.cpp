// MainUnit: construction of the main window, its grid layouts and its error boundary.
#include "MainUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QtGlobal>

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

#include <velstrand/pinv/Computation.h>
#include <velstrand/ui/AboutUnit.h>
#include <velstrand/ui/MessageBoxes.h>
#include <velstrand/ui/NumberText.h>
#include <velstrand/ui/WidthShading.h>

namespace {

// Builds the main window in pixel coordinates, connects its controls to handlers and keeps the
// grids at the size the two count edits ask for. The constructor creates controls, actions and
// status bar before it connects signals, and restores the settings last. From then on a change of
// a count goes through RowCntEditChange or ColCntEditChange, which update RowCnt and ColCnt and
// resize the grids that depend on them. Commands first commit open input, then run inside Guarded,
// which turns an escaping exception into an error box. Changes of the input also mark earlier
// results as stale.
constexpr int kClientWidth = 949;
constexpr int kClientHeight = 600;
constexpr int kStatusBarHeight = 19;

// Tahoma 8 pt (11 pixels at 96 dpi) where it is installed, the system's UI font otherwise.
QFont WindowFont() {
  QFont font =
      QFontDatabase::families().contains("Tahoma") ? QFont("Tahoma") : QApplication::font();
  // Set in pixels because the layout is in pixels, and because FitFontToCaptions counts down from
  // pixelSize(), which is -1 for a font sized in points.
  font.setPixelSize(11);
  return font;
}

// The room a caption has in the layout: up to the next control on its right or its own width.
struct CaptionRoom {
  QWidget* Control;
  int Width;
};

int NeededWidth(QWidget* control) {
  // A button is measured by its text plus 10 pixels for the border, since its size hint would add
  // the padding of the current style. A text of 80 pixels needs 90 and fits a button of 97.
  if (auto* button = qobject_cast<QPushButton*>(control)) {
    return button->fontMetrics().horizontalAdvance(button->text()) + 10;
  }
  return control->sizeHint().width();
}

// The counts the grids are sized for: the typed value, but never beyond what the edit
// allows, so that the counts stay representable and the grids bounded while typing.
int AcceptedCount(const TCSpinEdit* edit, int value) {
  // With a limit of 1000000, a typed 5000000 counts as 1000000. There is no lower limit here: the
  // callers return before this for values of 0 or less.
  return std::min(value, edit->MaxValue());
}

QString Number(int index) {
  return QString::number(index);
}

template <typename Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(name);
  widget->setGeometry(left, top, width, height);
  return widget;
}

QLabel* Caption(const QString& text, const char* name, int left, int top, QWidget* parent,
                bool bold = false) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  if (bold) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }
  label->move(left, top);
  // Measured last, once the text and the bold font are in place, as both change the width.
  label->adjustSize();
  return label;
}

QLineEdit* Edit(const char* name, int left, int top, int width, int height, bool right_aligned,
                QWidget* parent) {
  auto* edit = Place(new QLineEdit(parent), name, left, top, width, height);
  if (right_aligned) {
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  return edit;
}

QCheckBox* CheckBox(const QString& text, const char* name, int left, int top, int width,
                    bool checked, QWidget* parent) {
  auto* box = Place(new QCheckBox(text, parent), name, left, top, width, 17);
  box->setChecked(checked);
  return box;
}

}  // namespace

// The control pointers have no initial value, so the order of the steps below matters: a control
// must be created before a step that reads it, such as the status bar before CreateDesktopParts.
TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName("MainForm");
  setWindowTitle("Velstrand");
  setFont(WindowFont());

  auto* client = new QWidget(this);
  // 600 less 19 leaves 581 pixels for the central widget; the status bar below it brings the
  // client area back to 600.
  client->resize(kClientWidth, kClientHeight - kStatusBarHeight);
  client->setMinimumSize(kClientWidth, kClientHeight - kStatusBarHeight);
  setCentralWidget(client);
  CreateControls(client);
  CreateActions();
  // Follows CreateActions because the buttons get their captions there, and those captions are
  // measured too.
  FitFontToCaptions();

  SBar = statusBar();
  SBar->setObjectName("SBar");
  SBar->setFixedHeight(kStatusBarHeight);
  StatusLabel = new QLabel(SBar);
  StatusLabel->setObjectName("StatusLabel");
  // The stretch of 1 gives the status text the room that the permanent widgets on its right leave
  // over.
  SBar->addWidget(StatusLabel, 1);
  SetStatusText("Input matrix");
  StaleLabel = new QLabel(SBar);
  StaleLabel->setObjectName("StaleLabel");
  StaleLabel->hide();
  SBar->addPermanentWidget(StaleLabel);
  InnerLabel = new QLabel(SBar);
  InnerLabel->setObjectName("InnerLabel");
  SBar->addPermanentWidget(InnerLabel);
  ProgressBar = new QProgressBar(SBar);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setFixedSize(260, kStatusBarHeight - 4);
  ProgressBar->setTextVisible(true);
  ProgressBar->hide();
  SBar->addPermanentWidget(ProgressBar);
  CancelButton = new QPushButton("Cancel", SBar);
  CancelButton->setObjectName("CancelButton");
  CancelButton->setToolTip("Stop the computation (Esc)");
  CancelButton->setFixedHeight(kStatusBarHeight - 2);
  CancelButton->hide();
  SBar->addPermanentWidget(CancelButton);
  // Prepared but not started here; while it runs, ShowProgress is called about ten times a second.
  progress_timer_ = new QTimer(this);
  progress_timer_->setInterval(100);

  // Connected after the controls have their first values, so that setting those values starts no
  // handler.
  ConnectHandlers();
  CreateDesktopParts(client);
  // The menu bar takes its height from the window, so it is added on top of the 600 pixels.
  // CreateDesktopParts must have built the menus before the size hint is read.
  resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());

  // An input, not a result: written to nearest, and read back rounded up.
  EpsEdit->setText(
      velstrand::FloatToStr(velstrand::MachineEpsilon(), velstrand::TextRounding::Nearest));
  FormCreate();
  RestoreSettings();
}

TMainForm::~TMainForm() {
  // A computation still running is cancelled and waited for before the matrix it reads goes.
  computation_.reset();
  // The undo stack outlives this part of the window (QWidget deletes it with the other
  // children) and signals as it clears: nothing of it may reach the window's handlers then.
  UndoStack->disconnect(this);
}

// Coordinates are relative to client, which is also the parent and so deletes the controls. The
// panes share edges: MatrixGrid spans 16 to 717, BGrid starts at 723 and ends at 943, and the
// result grids below repeat these columns. FitFontToCaptions derives the room for captions from
// these positions, so moving a control can change the font size.
void TMainForm::CreateControls(QWidget* client) {
  Label1 = Caption("Input matrix", "Label1", 16, 16, client, true);
  RowCntEdit = Place(new TCSpinEdit(1, 1000000, 1, client), "RowCntEdit", 16, 35, 65, 22);
  ColCntEdit = Place(new TCSpinEdit(1, 1000000, 1, client), "ColCntEdit", 99, 35, 65, 22);
  Label2 = Caption("x", "Label2", 87, 38, client);
  MatrixGrid = Place(new TStringGrid(true, 64, client), "MatrixGrid", 16, 65, 701, 225);
  Label3 = Caption("Interval pseudo-inverse matrix", "Label3", 16, 299, client, true);
  PseudoMatrixGrid =
      Place(new TStringGrid(false, 150, client), "PseudoMatrixGrid", 16, 325, 701, 225);
  Button2 = Place(new QPushButton(client), "Button2", 620, 294, 97, 25);
  IsIntervalCBox = CheckBox("interval", "IsIntervalCBox", 124, 15, 97, false, client);
  Label4 = Caption("Accuracy", "Label4", 16, 562, client);
  AccuracyEdit = Edit("AccuracyEdit", 69, 556, 305, 21, false, client);
  EpsCBox = CheckBox("eps-extension", "EpsCBox", 240, 15, 110, false, client);
  EpsEdit = Edit("EpsEdit", 341, 8, 141, 21, true, client);
  Label5 = Caption("Width", "Label5", 240, 46, client);
  MatrixWidEdit = Edit("MatrixWidEdit", 286, 38, 176, 21, true, client);
  Button4 = Place(new QPushButton(client), "Button4", 620, 33, 97, 26);
  PseudoWidEdit = Edit("PseudoWidEdit", 449, 554, 268, 21, true, client);
  Label6 = Caption("Width", "Label6", 403, 562, client);
  IntersectTranspCBox =
      CheckBox("intersect with transposed", "IntersectTranspCBox", 227, 296, 158, true, client);

  WithBisectCBox = CheckBox("with bisectioning", "WithBisectCBox", 391, 296, 106, false, client);
  MaxDepthCntEdit = Place(new TCSpinEdit(0, velstrand::kMaxBisectDepth, 5, client),
                          "MaxDepthCntEdit", 539, 296, 64, 22);
  Label8 = Caption("Depth", "Label8", 504, 298, client);
  BGrid = Place(new TStringGrid(true, 64, client), "BGrid", 723, 65, 220, 225);
  XGrid = Place(new TStringGrid(false, 64, client), "XGrid", 723, 325, 220, 225);
  // The pane is narrower than an interval of two 15-digit bounds: its one column fills it,
  // and a value that does not fit goes on two lines, broken after the semicolon.
  XGrid->setWordWrap(true);
  XGrid->horizontalHeader()->setStretchLastSection(true);
  XGrid->verticalHeader()->setDefaultSectionSize(2 * XGrid->fontMetrics().lineSpacing() + 8);
  Button1 = Place(new QPushButton(client), "Button1", 844, 296, 97, 25);
  Label7 = Caption("Width", "Label7", 723, 562, client);
  XWidEdit = Edit("XWidEdit", 769, 554, 172, 21, true, client);

  Button3 = Place(new QPushButton(client), "Button3", 844, 8, 97, 26);

  // The results can be selected and copied, not edited.
  for (QLineEdit* output : {AccuracyEdit, MatrixWidEdit, PseudoWidEdit, XWidEdit}) {
    output->setReadOnly(true);
  }

  // Additions in free room of the layout; their defaults leave Compute as it was.
  Label9 = Caption("Method", "Label9", 467, 42, client);
  MethodCBox = Place(new QComboBox(client), "MethodCBox", 507, 38, 107, 21);
  // The enum value travels as the entry's data. The settings store that number and look it up
  // again, so renumbering the enum would change the meaning of stored settings.
  MethodCBox->addItem("Greville", static_cast<int>(velstrand::PinvMethod::Greville));
  MethodCBox->addItem("Augmented", static_cast<int>(velstrand::PinvMethod::Augmented));
  MethodCBox->addItem("Both", static_cast<int>(velstrand::PinvMethod::Both));
  MethodCBox->addItem("Hull", static_cast<int>(velstrand::PinvMethod::Hull));
  MethodCBox->setToolTip(
      "Enclosure method: Greville's recursion; the verified augmented system (tighter, needs "
      "full rank); both, intersected; or the hull: the exact range of every element, proved "
      "from outside and inside where its derivative signs are proved (needs full rank; "
      "\"with bisectioning\" sets the depth of its own splitting, 4 otherwise)");
  InnerCBox = CheckBox("inner estimate", "InnerCBox", 723, 41, 115, false, client);
  InnerCBox->setToolTip(
      "After Compute, also show the width of a non-verified inner estimate of the "
      "pseudo-inverse, from floating-point pseudo-inverses of sample matrices");
}

void TMainForm::FitFontToCaptions() {
  // Rooms follow from the fixed positions and not from the font, so they are computed once. Label1
  // at 16 with the check box at 124 gives 108 pixels; EpsCBox gets 341 - 240 = 101, less than its
  // own width of 110, because EpsEdit begins there.
  const std::vector<CaptionRoom> rooms{
      {Label1, IsIntervalCBox->x() - Label1->x()},
      {Label3, IntersectTranspCBox->x() - Label3->x()},
      {Label4, AccuracyEdit->x() - Label4->x()},
      {Label5, MatrixWidEdit->x() - Label5->x()},
      {Label8, MaxDepthCntEdit->x() - Label8->x()},
      {Label9, MethodCBox->x() - Label9->x()},
      {IsIntervalCBox, IsIntervalCBox->width()},
      {EpsCBox, EpsEdit->x() - EpsCBox->x()},
      {IntersectTranspCBox, IntersectTranspCBox->width()},
      {WithBisectCBox, Label8->x() - WithBisectCBox->x()},
      {InnerCBox, InnerCBox->width()},
      {Button1, Button1->width()},
      {Button2, Button2->width()},
      {Button3, Button3->width()},
      {Button4, Button4->width()},
  };
  // Measures afresh at each call, since setFont on the window passes the new size on to the
  // controls.
  const auto fits = [&rooms] {
    return std::all_of(rooms.begin(), rooms.end(), [](const CaptionRoom& room) {
      return NeededWidth(room.Control) <= room.Width;
    });
  };
  // A wider font than the layout was drawn for is made smaller until every caption fits.
  QFont font = this->font();
  // From 11 pixels the sizes tried are 10, 9 and 8. The loop ends at 8 even if a caption is still
  // too wide, so the text stays legible.
  for (int pixels = font.pixelSize(); pixels > 8 && !fits(); --pixels) {
    font.setPixelSize(pixels - 1);
    setFont(font);
  }
  // The labels were sized with the first font and do not follow a change by themselves; the other
  // controls keep their fixed rectangles.
  for (QLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8, Label9}) {
    label->adjustSize();
  }
}

void TMainForm::CreateActions() {
  auto make = [this](const char* name, const QString& caption, const QString& hint) {
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    if (!hint.isEmpty()) {
      action->setToolTip(hint);
    }
    // Adding the action to the window lets a shortcut given to it work without the action being in
    // a menu.
    addAction(action);
    return action;
  };
  ACalcPseudo =
      make("ACalcPseudo", "Compute", "Compute estimation of interval pseudo-inverse matrix");
  AMatrixGen = make("AMatrixGen", "Generate", "Generate random matrix");
  ASolve =
      make("ASolve", "Solve system", "Compute solution of system of interval linear equations");
  AAbout = make("AAbout", "About software...", QString());

  BindButton(Button2, ACalcPseudo, ACalcPseudo->toolTip());
  BindButton(Button4, AMatrixGen, AMatrixGen->toolTip());
  BindButton(Button1, ASolve, ASolve->toolTip());
  // No hint is passed because toolTip() of an action without one returns its caption, which would
  // only repeat the button's text.
  BindButton(Button3, AAbout, QString());
}

// The action is the master: a click triggers it, and its enabled state is passed on to the button.
// Disable the action, not the button, or the two will differ. The caption is copied once, so a
// later change of the action's text does not reach the button.
void TMainForm::BindButton(QPushButton* button, QAction* action, const QString& hint) {
  button->setText(action->text());
  button->setToolTip(hint);
  button->setEnabled(action->isEnabled());
  connect(button, &QPushButton::clicked, action, &QAction::trigger);
  connect(action, &QAction::enabledChanged, button, &QPushButton::setEnabled);
}

void TMainForm::ConnectHandlers() {
  connect(RowCntEdit, &TCSpinEdit::Change, this,
          [this] { Guarded([this] { RowCntEditChange(); }); });
  connect(MaxDepthCntEdit, &TCSpinEdit::Change, this,
          [this] { Guarded([this] { RowCntEditChange(); }); });
  connect(ColCntEdit, &TCSpinEdit::Change, this,
          [this] { Guarded([this] { ColCntEditChange(); }); });
  connect(IsIntervalCBox, &QCheckBox::toggled, this,
          [this](bool interval) { Guarded([this, interval] { SwitchInputMode(interval); }); });
  // A count typed in full becomes one undoable step once the edit is left; the edit brings
  // its text into range first.
  for (TCSpinEdit* edit : {RowCntEdit, ColCntEdit}) {
    connect(edit->Editor(), &QLineEdit::editingFinished, this, [this] {
      // Queued, so the commit runs from the event loop after the other handlers of editingFinished
      // have finished, whatever the order they were connected in. The error boundary is inside the
      // queued call because the outer one would be gone by then.
      QMetaObject::invokeMethod(
          this, [this] { Guarded([this] { CommitShape(); }); }, Qt::QueuedConnection);
    });
  }
  // Every command first takes what is being typed, as clicking its button does.
  const auto command = [this](QAction* action, void (TMainForm::*handler)()) {
    connect(action, &QAction::triggered, this, [this, handler] {
      // One boundary covers both steps: if committing the input throws, the handler does not run
      // on half-taken input.
      Guarded([this, handler] {
        CommitInput();
        (this->*handler)();
      });
    });
  };
  command(ACalcPseudo, &TMainForm::ACalcPseudoExecute);
  command(ASolve, &TMainForm::ASolveExecute);
  // Generate does not use the common wrapper because its cell writes must be recorded as one
  // undoable step. The input is committed before the recording, so that what was being typed does
  // not become part of that step.
  connect(AMatrixGen, &QAction::triggered, this, [this] {
    Guarded([this] {
      CommitInput();
      RecordCellEdits("Generate", MatrixGrid, [this] { AMatrixGenExecute(); });
    });
  });
  command(AAbout, &TMainForm::AAboutExecute);
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelComputation(); });

  // Every input that defines the computation marks an earlier result as stale when it changes.
  connect(MatrixGrid->Model(), &TStringGridModel::CellChanged, this, [this] {
    const QString reason = "The input matrix has changed since the last Compute";
    MarkResultStale(reason, true);
    MarkMatrixWidthStale(reason);
  });
  // The pseudo-inverse does not depend on b, so it stays current and only the solution is marked.
  connect(BGrid->Model(), &TStringGridModel::CellChanged, this, [this] {
    MarkSolutionStale("The right-hand side has changed since the last Solve system");
  });
  // Slots run in the order of their connection. RowCntEditChange was connected above and has
  // already updated RowCnt when the dimensions are compared; connecting this one earlier would
  // compare the old counts.
  connect(RowCntEdit, &TCSpinEdit::Change, this, [this] { CheckDimensionsAgainstResult(); });
  connect(ColCntEdit, &TCSpinEdit::Change, this, [this] { CheckDimensionsAgainstResult(); });
  // Passes true because the extension widens the matrix that Compute works on, so the stored
  // pseudo-inverse belongs to another matrix.
  connect(EpsCBox, &QCheckBox::toggled, this, [this] {
    MarkResultStale("The eps-extension has changed since the last Compute", true);
  });
  // textEdited reports typing but not setText, so restoring a stored eps marks nothing. With the
  // extension off, the value has no effect on the result and is ignored.
  connect(EpsEdit, &QLineEdit::textEdited, this, [this] {
    if (EpsCBox->isChecked()) {
      MarkResultStale("The eps has changed since the last Compute", true);
    }
  });
  // Passes false: the options change how the enclosure is computed but not the matrix, so Solve
  // system may still use the stored pseudo-inverse.
  const auto options_changed = [this] {
    MarkResultStale("The options have changed since the last Compute", false);
  };
  connect(IntersectTranspCBox, &QCheckBox::toggled, this, options_changed);
  connect(WithBisectCBox, &QCheckBox::toggled, this, options_changed);
  connect(MethodCBox, &QComboBox::currentIndexChanged, this, options_changed);
  // The depth has no influence while bisectioning is off, so changing it then leaves the result
  // current.
  connect(MaxDepthCntEdit, &TCSpinEdit::Change, this, [this, options_changed] {
    if (WithBisectCBox->isChecked()) {
      options_changed();
    }
  });
  connect(progress_timer_, &QTimer::timeout, this, [this] { ShowProgress(); });
}

void TMainForm::CreateDesktopParts(QWidget* client) {
  // Created first, so that it exists when the menus and their undo actions are set up.
  UndoStack = new QUndoStack(this);
  ShadeCBox = new QCheckBox("colour by width", client);
  ShadeCBox->setObjectName("ShadeCBox");
  ShadeCBox->setGeometry(496, 15, 118, 17);
  WidthLegend = new TWidthLegend(SBar);
  WidthLegend->setObjectName("WidthLegend");
  WidthLegend->setFixedSize(170, SBar->height() - 4);
  WidthLegend->hide();
  // Index 0 belongs to StatusLabel, which is not permanent, so 1 is the first place a permanent
  // widget can take. The legend thus stands left of StaleLabel.
  SBar->insertPermanentWidget(1, WidthLegend);
  SBar->setSizeGripEnabled(true);
  CreateMenus();
  SetToolTips();
  LayOutControls(client);
  SetTabOrder();
  setAcceptDrops(true);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  bool quit = true;
  Guarded([this, &quit] {
    // Committed before the check, so that a cell still open in its editor counts as an edit. On a
    // clean stack the question is skipped.
    CommitInput();
    quit = UndoStack->isClean() ||
           velstrand::AskQuestion(this, "Quit without saving the edited matrix?",
                                  "The input has been edited since it was last opened or saved.");
  });
  if (!quit) {
    // A refused close leaves the window, a running computation and the stored settings untouched.
    event->ignore();
    return;
  }
  // Closing cancels a running computation; its outcome is never shown.
  computation_.reset();
  SaveSettings();
  QMainWindow::closeEvent(event);
}

QString TMainForm::StatusText() const {
  return StatusLabel->text();
}

QString TMainForm::StaleText() const {
  // isHidden tells whether the label itself was hidden; isVisible would also be false while the
  // whole window is not shown, and the reason would be lost.
  return StaleLabel->isHidden() ? QString() : StaleLabel->text();
}

void TMainForm::SetStatusText(const QString& text) {
  StatusLabel->setText(text);
}

template <typename Handler>
void TMainForm::Guarded(Handler handler) {
  // An exception must not pass through Qt's event loop, so it is caught here whatever its type.
  // The text is taken inside the catch block, where current_exception is valid, and the box opens
  // after it, when the handler's locals are already destroyed.
  QString message;
  try {
    handler();
    return;
  } catch (...) {
    message = velstrand::ErrorMessage(std::current_exception());
  }
  velstrand::ShowErrorBox(this, message);
}

// The body of the Guarded template is visible in this file alone; this plain function offers the
// same boundary to code elsewhere.
void TMainForm::RunGuarded(const std::function<void()>& handler) {
  Guarded(handler);
}

void TMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The event arrives when the window gains activation and when it loses it; only the gain counts.
  // FormActivate therefore runs again at each return to the window and must stay harmless when
  // nothing has changed.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    Guarded([this] { FormActivate(); });
  }
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Spontaneous events come from the window system, for instance after minimizing, and must not
  // move a window the user has placed.
  if (event->spontaneous()) {
    return;
  }
  if (const QScreen* screen = this->screen(); screen != nullptr && !geometry_restored_) {
    // The frame is centred, not the client area, so that title bar and borders count. A frame of
    // 965 x 660 on a free area of 1920 x 1040 at (0, 0) goes to (477, 190).
    QRect bounds = frameGeometry();
    bounds.moveCenter(screen->availableGeometry().center());
    move(bounds.topLeft());
  }
  // Not every platform activates a window when it is shown; the first layout must not wait.
  Guarded([this] { FormActivate(); });
}

// Must run before RestoreSettings, which passes both counts on to SetShape; until here they are 0.
void TMainForm::FormCreate() {
  RowCnt = 1;
  ColCnt = 1;
}

void TMainForm::FormActivate() {
  RowCntEditChange();
  ColCntEditChange();
}

// Row count m of A also sets the columns of the pseudo-inverse, which is n x m, and the length of
// b. Each grid has one more line for its headers: 3 rows give MatrixGrid 4 rows, PseudoMatrixGrid
// 4 columns and BGrid 4 rows.
void TMainForm::RowCntEditChange() {
  // An edit emptied while a new number is typed keeps the previous size, so the grids do not
  // collapse between two keystrokes.
  if (RowCntEdit->Text().isEmpty()) {
    return;
  }
  const int value = RowCntEdit->Value();
  if (value <= 0) {
    return;
  }
  RowCnt = AcceptedCount(RowCntEdit, value);
  MatrixGrid->SetRowCount(RowCnt + 1);
  PseudoMatrixGrid->SetColCount(RowCnt + 1);
  MatrixGrid->Model()->SetRowHeaders(1, RowCnt, Number);
  PseudoMatrixGrid->Model()->SetColumnHeaders(1, RowCnt, Number);
  // Columns that come back take the default width: a result kept there must not be cut.
  PseudoMatrixGrid->FitColumnsToContents();
  const bool interval = IsIntervalCBox->isChecked();
  // A header column plus the lower and upper bound in interval mode, or plus a single value
  // otherwise.
  BGrid->SetColCount(interval ? 3 : 2);
  BGrid->SetRowCount(RowCnt + 1);
  BGrid->Model()->SetRowHeaders(1, RowCnt, [](int i) { return "b" + QString::number(i); });
  // SetCell takes the column before the row, so this is the heading of the first value column.
  BGrid->SetCell(1, 0, interval ? "[" : "b");
  BGrid->SetCell(2, 0, "]");
}

// Column count n sets the width of A, the rows of the pseudo-inverse and the length of x. An
// interval takes two neighbouring columns, so n = 3 gives 2 * 3 + 1 = 7 columns with the header,
// against 4 for plain numbers.
void TMainForm::ColCntEditChange() {
  if (ColCntEdit->Text().isEmpty()) {
    return;
  }
  const int value = ColCntEdit->Value();
  if (value <= 0) {
    return;
  }
  ColCnt = AcceptedCount(ColCntEdit, value);
  const bool interval = IsIntervalCBox->isChecked();
  MatrixGrid->SetColCount(interval ? 2 * ColCnt + 1 : ColCnt + 1);
  PseudoMatrixGrid->SetRowCount(ColCnt + 1);
  if (interval) {
    MatrixGrid->Model()->SetColumnHeaders(1, 2 * ColCnt, [](int col) {
      // Odd columns hold lower bounds and even ones upper bounds. Column 5 gives (5 + 1) / 2 = 3
      // and the heading "[3"; column 6 gives 7 / 2 = 3 in integer division and "3]".
      const QString j = QString::number((col + 1) / 2);
      return col % 2 == 1 ? "[" + j : j + "]";
    });
  } else {
    MatrixGrid->Model()->SetColumnHeaders(1, ColCnt, Number);
  }
  PseudoMatrixGrid->Model()->SetRowHeaders(1, ColCnt, Number);
  XGrid->SetRowCount(ColCnt + 1);
  XGrid->Model()->SetRowHeaders(1, ColCnt, [](int i) { return "x" + QString::number(i); });
  XGrid->SetCell(1, 0, "x");
}

// Both are needed after a change of mode: the first fits the columns of b, the second those of A.
void TMainForm::IsIntervalCBoxClick() {
  RowCntEditChange();
  ColCntEditChange();
}

void TMainForm::AAboutExecute() {
  // The dialog can live on the stack because exec returns only once it has been closed.
  TAboutForm about(this);
  about.exec();
}
