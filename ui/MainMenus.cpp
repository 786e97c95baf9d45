// MainMenus: the main window's menu bar, shortcuts, files, settings, resizing and shading.
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSaveFile>
#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <string>
#include <utility>

#include "text/MatrixText.h"
#include "text/RealText.h"
#include "ui/GridClipboard.h"
#include "ui/MainUnit.h"
#include "ui/MessageBoxes.h"
#include "ui/NumberText.h"
#include "ui/WidthShading.h"
#include "ui/WindowLayout.h"

namespace {

// Builds the window's actions and menus, reads and writes matrix files, shades the result by width
// and keeps settings in an INI file. CreateDesktopParts makes the undo stack and the shading box,
// calls CreateMenus, which connects to both, and then lays out the controls. The Open dialog, the
// recent files and a dropped file all lead to OpenMatrixFile through RunGuarded. The three writers
// put their whole text together before WriteFile touches the disk. RestoreSettings needs the
// finished controls and menus, since it fills them.
constexpr int kRecentFiles = 8;
// Shared by the open and the save dialog. The filter picked there does not decide the format; the
// ending of the chosen path does, through IsCsv.
const char* const kMatrixFilter = "Matrix text (*.txt *.mat);;CSV (*.csv);;All files (*)";

// Each call makes a new object on the same user-level INI file, so the settings have one form on
// all platforms. QSettings cannot be copied; returning it works because the object is constructed
// directly in the caller.
QSettings WindowSettings() {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, "Velstrand", "Velstrand");
}

// A tooltip that stays when a stale mark, which replaces it for a while, is taken away.
void Tip(QWidget* control, const QString& text) {
  control->setProperty("plainToolTip", text);
  control->setToolTip(text);
}

// "(Ctrl+Enter, F9)" for the shortcuts of action, in the platform's writing; Return, which
// follows the keypad's Enter in the list, is not named twice.
QString ShortcutsText(const QAction* action) {
  QStringList keys;
  for (const QKeySequence& key : action->shortcuts()) {
    if (key[0].key() != Qt::Key_Return) {
      keys << key.toString(QKeySequence::NativeText);
    }
  }
  // The leading blank lets Hint append the result directly; an action without shortcuts adds
  // nothing to its tooltip.
  return keys.isEmpty() ? QString() : " (" + keys.join(", ") + ")";
}

// Sets the status tip and the tooltip, which names the shortcuts.
void Hint(QAction* action, const QString& text) {
  // The shortcuts are read at this moment, so callers set them before Hint; one added later would
  // be absent from the tooltip.
  action->setStatusTip(text);
  action->setToolTip(text + ShortcutsText(action));
}

// Upper and lower case count alike, so "A.CSV" is CSV too.
bool IsCsv(const QString& path) {
  return path.endsWith(".csv", Qt::CaseInsensitive);
}

// A number text of the window in the command-line tool's form, with a full stop.
QString PortableText(QString text) {
  // With a decimal comma, "1,5" becomes "1.5". This also matters for CSV, where a comma left in
  // the number would split it into two fields.
  const char separator = velstrand::DecimalSeparator();
  if (separator != '.') {
    text.replace(QChar(separator), QChar('.'));
  }
  return text.trimmed();
}

QString FileName(const QString& path) {
  return QFileInfo(path).fileName();
}

// Writes text to path in one step: a failure leaves an earlier file as it was.
bool WriteFile(QWidget* parent, const QString& path, const QString& text) {
  QSaveFile file(path);
  // The data goes to a temporary file, and only commit puts it in the place of path. If open or
  // write fails, commit is not reached and the temporary file is dropped. Text mode writes the
  // platform's line ends.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(text.toUtf8()) < 0 ||
      !file.commit()) {
    velstrand::ShowErrorBox(parent, "Cannot save \"" + FileName(path) + "\"",
                            QDir::toNativeSeparators(path) + ": " + file.errorString());
    return false;
  }
  return true;
}

// Turns row i, counted from 0, into one line with its line end. In CSV an element gives two
// fields, so a row of 3 elements has 6; otherwise an element is one interval text and blanks
// separate them. The lower bound is rounded down and the upper one up, so the decimal interval
// still contains the binary one.
QString IntervalLine(const velstrand::IntervalMatrix& a, int i, bool csv) {
  QStringList elements;
  for (int j = 0; j < a.ColSize(); ++j) {
    const velstrand::Interval& x = a.Row(i)[j];
    if (csv) {
      elements << QString::fromStdString(
                      velstrand::ShortestText(x.LBound, velstrand::TextRounding::Down))
               << QString::fromStdString(
                      velstrand::ShortestText(x.UBound, velstrand::TextRounding::Up));
    } else {
      elements << QString::fromStdString(velstrand::IntervalToText(x));
    }
  }
  return elements.join(csv ? "," : " ") + "\n";
}

}  // namespace

// Needs the undo stack, the shading box, the buttons and the actions ACalcPseudo, ASolve,
// AMatrixGen and AAbout to exist. It works in stages: make the actions, give them shortcuts, write
// the tips that quote those shortcuts, fill the menus, and connect the handlers.
void TMainForm::CreateMenus() {
  // The window owns the action as its parent. Adding it to the window as well makes its shortcut
  // work there without relying on a menu.
  auto make = [this](const char* name, const QString& caption) {
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    addAction(action);
    return action;
  };
  AOpen = make("AOpen", "&Open matrix...");
  AOpen->setShortcut(QKeySequence::Open);
  Hint(AOpen, "Read the input matrix from a matrix text or CSV file");
  ASaveMatrix = make("ASaveMatrix", "&Save matrix...");
  ASaveMatrix->setShortcut(QKeySequence::Save);
  Hint(ASaveMatrix, "Write the input matrix as matrix text (as velstrand-cli reads it) or CSV");
  ASaveResult = make("ASaveResult", "Save &result...");
  Hint(ASaveResult, "Write the pseudo-inverse, and x when solved, with bounds rounded outward");
  AExportCsv = make("AExportCsv", "&Export results as CSV...");
  Hint(AExportCsv, "Write the bounds of the pseudo-inverse and of x as CSV for a spreadsheet");
  AQuit = make("AQuit", "&Quit");
  AQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  Hint(AQuit, "Close the window");

  // The stack itself enables these two actions, runs them and adds the step's name to their text,
  // as in "Undo Typing", so they get no handler below.
  AUndo = UndoStack->createUndoAction(this, "&Undo");
  AUndo->setObjectName("AUndo");
  AUndo->setShortcut(QKeySequence::Undo);
  ARedo = UndoStack->createRedoAction(this, "&Redo");
  ARedo->setObjectName("ARedo");
  // Both keys are named so that they work on every platform; the standard Redo key differs between
  // them.
  ARedo->setShortcuts(
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  addActions({AUndo, ARedo});
  // An edit of b during a computation makes the stack offer Undo again; the steps before it
  // may reach A, which must not change while it is computed.
  for (auto changed : {&QUndoStack::canUndoChanged, &QUndoStack::canRedoChanged}) {
    // Qt calls slots in the order they were connected. The stack's own connection, made in
    // createUndoAction, enables the action first, and this one then disables it again; connected
    // before it, this slot would be overruled.
    connect(UndoStack, changed, this, [this] {
      if (IsComputing()) {
        AUndo->setEnabled(false);
        ARedo->setEnabled(false);
      }
    });
  }
  ACut = make("ACut", "Cu&t");
  ACut->setShortcut(QKeySequence::Cut);
  Hint(ACut, "Copy the selected cells or text and clear them");
  ACopy = make("ACopy", "&Copy");
  ACopy->setShortcut(QKeySequence::Copy);
  Hint(ACopy, "Copy the selected cells as tab-separated rows, or the selected text");
  APaste = make("APaste", "&Paste");
  APaste->setShortcut(QKeySequence::Paste);
  Hint(APaste, "Paste a block of cells from a spreadsheet or matrix text from the current cell");
  ASelectAll = make("ASelectAll", "Select &all");
  ASelectAll->setShortcut(QKeySequence::SelectAll);
  Hint(ASelectAll, "Select every cell of the grid, or all text of the field");
  AClear = make("AClear", "C&lear");
  AClear->setShortcut(QKeySequence::Delete);
  Hint(AClear, "Empty the selected cells");

  // The menus show the first shortcut: Ctrl+Enter, which Return also gives.
  ACalcPseudo->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Enter),
                             QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::Key_F9)});
  ASolve->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Enter),
                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return)});
  AMatrixGen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  AAbout->setShortcut(QKeySequence(Qt::Key_F1));
  ACancel = make("ACancel", "Ca&ncel");
  ACancel->setShortcut(QKeySequence(Qt::Key_Escape));
  // No computation runs yet. The shortcut of a disabled action does not fire, so Escape cancels
  // nothing until the action is enabled.
  ACancel->setEnabled(false);
  Hint(ACancel, "Stop the computation");
  for (QAction* action : {ACalcPseudo, ASolve, AMatrixGen}) {
    // The plain tooltip the action already has becomes its status tip, and the shortcuts are added
    // to the tooltip. A second pass would add them twice.
    Hint(action, action->toolTip());
  }
  Hint(AAbout, "Show the version and the authors");
  // The buttons show their actions' tooltips, shortcuts included.
  for (auto [button, action] : {std::pair{Button2, ACalcPseudo}, std::pair{Button4, AMatrixGen},
                                std::pair{Button1, ASolve}, std::pair{Button3, AAbout}}) {
    // The text is copied, not linked, so this has to follow the Hint calls; a later change of the
    // action's tooltip does not reach the button.
    Tip(button, action->toolTip());
  }
  Tip(CancelButton, ACancel->toolTip());

  QMenu* file = menuBar()->addMenu("&File");
  file->setObjectName("FileMenu");
  // Menus hold the same action objects as the window, so disabling an action greys its entry and
  // stops its shortcut together.
  file->addActions({AOpen, ASaveMatrix, ASaveResult, AExportCsv});
  RecentMenu = file->addMenu("Recent &files");
  RecentMenu->setObjectName("RecentMenu");
  file->addSeparator();
  file->addAction(AQuit);
  QMenu* edit = menuBar()->addMenu("&Edit");
  edit->setObjectName("EditMenu");
  edit->addActions({AUndo, ARedo});
  edit->addSeparator();
  edit->addActions({ACut, ACopy, APaste});
  edit->addSeparator();
  edit->addActions({ASelectAll, AClear});
  QMenu* compute = menuBar()->addMenu("&Compute");
  compute->setObjectName("ComputeMenu");
  compute->addActions({ACalcPseudo, ASolve, AMatrixGen});
  compute->addSeparator();
  compute->addAction(ACancel);
  QMenu* help = menuBar()->addMenu("&Help");
  help->setObjectName("HelpMenu");
  help->addAction(AAbout);
  for (QMenu* menu : {file, edit, compute, help}) {
    // Qt menus do not show the tooltips of their actions unless told to.
    menu->setToolTipsVisible(true);
  }

  // Connects an action to a member function so that the call passes through RunGuarded. Cancel and
  // Quit are connected directly instead.
  const auto guarded = [this](QAction* action, void (TMainForm::*handler)()) {
    connect(action, &QAction::triggered, this,
            [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
  };
  guarded(ACut, &TMainForm::EditCut);
  guarded(ACopy, &TMainForm::EditCopy);
  guarded(APaste, &TMainForm::EditPaste);
  guarded(ASelectAll, &TMainForm::EditSelectAll);
  guarded(AClear, &TMainForm::EditClear);
  connect(ACancel, &QAction::triggered, this, [this] { CancelComputation(); });
  connect(AQuit, &QAction::triggered, this, &QWidget::close);
  connect(AOpen, &QAction::triggered, this, [this] {
    const QString path =
        QFileDialog::getOpenFileName(this, "Open matrix", LastFolder, kMatrixFilter);
    // The dialog returns an empty path when the user cancels it.
    if (!path.isEmpty()) {
      // The path is captured by reference, which requires RunGuarded to run the function before it
      // returns.
      RunGuarded([this, &path] { OpenMatrixFile(path); });
    }
  });
  // Connects a save action to its dialog and to a writer that returns whether the file was
  // written. The inner lambda copies title, filter and writer, because they end with this call
  // while the connection lives on.
  const auto save = [this](QAction* action, const QString& title, const QString& filter,
                           bool (TMainForm::*writer)(const QString&)) {
    connect(action, &QAction::triggered, this, [=, this] {
      const QString path = QFileDialog::getSaveFileName(this, title, LastFolder, filter);
      if (!path.isEmpty()) {
        RunGuarded([=, this] {
          if ((this->*writer)(path)) {
            // The folder is remembered only after a successful write, so a failed one does not
            // change where the next dialog opens.
            LastFolder = QFileInfo(path).absolutePath();
          }
        });
      }
    });
  };
  save(ASaveMatrix, "Save matrix", kMatrixFilter, &TMainForm::SaveMatrixFile);
  save(ASaveResult, "Save result", "Matrix text (*.txt);;All files (*)",
       &TMainForm::SaveResultFile);
  save(AExportCsv, "Export results as CSV", "CSV (*.csv);;All files (*)",
       &TMainForm::ExportResultsCsv);

  // Typing into a cell is one undoable step per cell.
  for (TStringGrid* grid : {MatrixGrid, BGrid}) {
    // The signal brings the text before and after the edit, which is what a step needs to go both
    // ways.
    connect(grid->Model(), &TStringGridModel::CellEdited, this,
            [this, grid](int col, int row, const QString& before, const QString& after) {
              PushCellEdits("Typing", grid, {{col, row, before, after}}, Counts(), true);
            });
  }
  // toggled also fires when the program changes the box, so RestoreSettings updates the shading
  // through this connection as well.
  connect(ShadeCBox, &QCheckBox::toggled, this, [this] { UpdateWidthShading(); });
  // Without this Qt delivers no drag or drop events to the window.
  setAcceptDrops(true);
}

// The order matters. The undo stack and the shading box come before CreateMenus, which uses both;
// the shading box also has to exist before the layout and the tab order, which include it.
void TMainForm::CreateDesktopParts(QWidget* client) {
  UndoStack = new QUndoStack(this);
  ShadeCBox = new QCheckBox("colour by width", client);
  ShadeCBox->setObjectName("ShadeCBox");
  ShadeCBox->setGeometry(496, 15, 118, 17);
  WidthLegend = new TWidthLegend(SBar);
  WidthLegend->setObjectName("WidthLegend");
  // The legend is fitted to the status bar with 4 pixels to spare: a bar 24 high gives a legend 20
  // high.
  WidthLegend->setFixedSize(170, SBar->height() - 4);
  // UpdateWidthShading shows the legend once there is a shaded result to explain.
  WidthLegend->hide();
  SBar->insertPermanentWidget(0, WidthLegend);
  SBar->setSizeGripEnabled(true);
  CreateMenus();

  Tip(RowCntEdit, "Number of rows of the matrix A (and of b)");
  Tip(ColCntEdit, "Number of columns of the matrix A (and of x)");
  Tip(IsIntervalCBox,
      "Enter A and b as intervals: each element takes two cells, its lower bound in column "
      "\"[j\" and its upper bound in column \"j]\"; unticked, one number per element");
  Tip(EpsCBox, "Widen every element of A by eps on both sides before Compute");
  Tip(EpsEdit, "The eps of the eps-extension, read rounded up");
  Tip(MatrixWidEdit, "Greatest width of an element of A, as Compute read it");
  Tip(MatrixGrid,
      "The matrix A: type, or paste a block of cells (Ctrl+V); Enter moves down, F2 edits, "
      "Delete clears the selected cells");
  Tip(BGrid, "The right-hand side b of A x = b, for Solve system");
  Tip(PseudoMatrixGrid, "The verified enclosure of the pseudo-inverse of A, rounded outward");
  Tip(XGrid, "The enclosure of x = A+ b from Solve system, rounded outward");
  Tip(AccuracyEdit, "Penrose residual of the result: how far it is from a pseudo-inverse");
  Tip(PseudoWidEdit, "Greatest width of an element of the pseudo-inverse, rounded up");
  Tip(XWidEdit, "Greatest width of an element of x, rounded up");
  Tip(IntersectTranspCBox,
      "Also enclose the pseudo-inverse through the transposed matrix and intersect both");
  Tip(WithBisectCBox,
      "Split the widest elements of A into halves, up to the depth, and join the results");
  Tip(MaxDepthCntEdit, "How many times the bisection may split");
  Tip(ShadeCBox,
      "Shade the result cells by the logarithm of their widths (with the inner estimate: of "
      "width / inner width); violet cells are unbounded");

  // A check box whose text the font makes wider than its place takes the room beside it,
  // which FitFontToCaptions has made sure of.
  for (QCheckBox* box :
       {IsIntervalCBox, EpsCBox, IntersectTranspCBox, WithBisectCBox, InnerCBox, ShadeCBox}) {
    // Only widening is possible here: a box already wide enough for its size hint keeps its width,
    // and the height stays the same in either case.
    box->resize(std::max(box->width(), box->sizeHint().width()), box->height());
  }

  // The four grids take the room the window gains; the controls beside them follow.
  auto* layout = new TWindowLayout(client, client->minimumSize().expandedTo(client->size()));
  // In these anchors Left and Right stand for the two columns and Upper and Lower for the two
  // rows. Move shifts a control by the gain of that part, Grow stretches it by the gain.
  const TAnchor stay;
  TAnchor top_left_grid;
  top_left_grid.GrowLeft = top_left_grid.GrowUpper = true;
  TAnchor top_right_grid;
  top_right_grid.MoveLeft = top_right_grid.GrowRight = top_right_grid.GrowUpper = true;
  // Each lower grid copies the column rules of the grid above it, so the two keep the same left
  // edge and width changes. GrowUpper must be cleared, or the lower grid would also stretch by the
  // upper row's gain.
  TAnchor bottom_left_grid = top_left_grid;
  bottom_left_grid.GrowUpper = false;
  bottom_left_grid.MoveUpper = bottom_left_grid.GrowLower = true;
  TAnchor bottom_right_grid = top_right_grid;
  bottom_right_grid.GrowUpper = false;
  bottom_right_grid.MoveUpper = bottom_right_grid.GrowLower = true;
  TAnchor top_right_edge;  // at the right end of the left column
  top_right_edge.MoveLeft = true;
  TAnchor top_far_right;  // at the right edge of the window
  // The right edge of the window moves by the gain of both columns together, hence both flags.
  top_far_right.MoveLeft = top_far_right.MoveRight = true;
  TAnchor middle = stay;
  middle.MoveUpper = true;
  TAnchor middle_right_edge = top_right_edge;
  middle_right_edge.MoveUpper = true;
  TAnchor middle_far_right = top_far_right;
  middle_far_right.MoveUpper = true;
  TAnchor bottom = stay;
  bottom.MoveUpper = bottom.MoveLower = true;
  // The bottom fields follow both rows. Those that also grow stretch with one column, as the grid
  // above them does.
  TAnchor bottom_wide = bottom;
  bottom_wide.GrowLeft = true;
  TAnchor bottom_right = bottom;
  bottom_right.MoveLeft = true;
  TAnchor bottom_right_wide = bottom_right;
  bottom_right_wide.GrowRight = true;

  // Label and field classes are mixed here, so the list names QWidget* as the common type.
  for (QWidget* control : std::initializer_list<QWidget*>{
           Label1, RowCntEdit, ColCntEdit, Label2, IsIntervalCBox, EpsCBox, EpsEdit, Label5,
           MatrixWidEdit, Label9, MethodCBox, ShadeCBox}) {
    layout->Add(control, stay);
  }
  layout->Add(Button4, top_right_edge);
  layout->Add(InnerCBox, top_right_edge);
  layout->Add(Button3, top_far_right);
  layout->Add(MatrixGrid, top_left_grid);
  layout->Add(BGrid, top_right_grid);
  for (QWidget* control : std::initializer_list<QWidget*>{
           Label3, IntersectTranspCBox, WithBisectCBox, Label8, MaxDepthCntEdit}) {
    layout->Add(control, middle);
  }
  layout->Add(Button2, middle_right_edge);
  layout->Add(Button1, middle_far_right);
  layout->Add(PseudoMatrixGrid, bottom_left_grid);
  layout->Add(XGrid, bottom_right_grid);
  layout->Add(Label4, bottom);
  layout->Add(AccuracyEdit, bottom);
  layout->Add(Label6, bottom);
  layout->Add(PseudoWidEdit, bottom_wide);
  layout->Add(Label7, bottom_right);
  layout->Add(XWidEdit, bottom_right_wide);
  // Comes after the last Add, so that the layout knows all the controls when it is applied.
  layout->Apply();

  SetTabOrder();
}

void TMainForm::SetTabOrder() {
  // The sequence follows the work: size and options, the input grids, the compute options and
  // buttons, then the results. The count controls are represented by the editor inside them.
  const std::initializer_list<QWidget*> order{RowCntEdit->Editor(),
                                              ColCntEdit->Editor(),
                                              IsIntervalCBox,
                                              EpsCBox,
                                              EpsEdit,
                                              ShadeCBox,
                                              Button3,
                                              MatrixWidEdit,
                                              MethodCBox,
                                              Button4,
                                              InnerCBox,
                                              MatrixGrid,
                                              BGrid,
                                              IntersectTranspCBox,
                                              WithBisectCBox,
                                              MaxDepthCntEdit->Editor(),
                                              Button2,
                                              Button1,
                                              PseudoMatrixGrid,
                                              XGrid,
                                              AccuracyEdit,
                                              PseudoWidEdit,
                                              XWidEdit};
  QWidget* previous = nullptr;
  for (QWidget* control : order) {
    // The first widget has nothing before it. Each later one is linked to its predecessor, so 23
    // widgets need 22 links, made from front to back.
    if (previous != nullptr) {
      setTabOrder(previous, control);
    }
    previous = control;
  }
}

// Sets or removes the colouring of the pseudo-inverse cells according to the check box and the
// present result. The grid's background source and the legend change together, so that both come
// from the same shades.
void TMainForm::UpdateWidthShading() {
  TStringGridModel* model = PseudoMatrixGrid->Model();
  // A matrix without rows means that there is no result. The empty source takes away a callback
  // set earlier, which would otherwise go on colouring the cells.
  if (!ShadeCBox->isChecked() || PseudoMatrix.RowSize() == 0) {
    model->SetBackgroundSource({});
    WidthLegend->hide();
    return;
  }
  // The inner estimate is optional; a null pointer stands for its absence.
  const velstrand::WidthShades shades(PseudoMatrix,
                                      InnerMatrix.RowSize() > 0 ? &InnerMatrix : nullptr);
  // The model keeps this function after the method has returned, so it captures its own copy of
  // the local shades.
  model->SetBackgroundSource([shades](int col, int row) {
    // Grid cells count from 1 and matrix elements from 0, and the order of row and column is
    // swapped: the cell at column 3, row 2 asks for Shade(1, 2). An empty QVariant leaves the cell
    // without a colour of its own.
    const std::optional<QColor> shade = shades.Shade(row - 1, col - 1);
    return shade ? QVariant(QBrush(*shade)) : QVariant();
  });
  WidthLegend->SetShades(shades);
  WidthLegend->show();
}

// Reads and checks the file completely before it changes the window, so a refused file leaves the
// matrix, the undo steps and the recent files as they were. Returns true only when the matrix has
// been loaded.
bool TMainForm::OpenMatrixFile(const QString& path) {
  const QString title = "Cannot open \"" + FileName(path) + "\"";
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    velstrand::ShowErrorBox(this, title,
                            QDir::toNativeSeparators(path) + ": " + file.errorString());
    return false;
  }
  const QString text = QString::fromUtf8(file.readAll());
  const velstrand::BlockReading reading = velstrand::ReadBlock(
      text, IsCsv(path) ? velstrand::BlockSource::Csv : velstrand::BlockSource::MatrixFile);
  // The block is built only from a successful reading. Both stages report through a reason text,
  // and an empty reason below means that the file can be used.
  const velstrand::CellBlock block =
      reading.Ok ? velstrand::CellsOfBlock(reading, reading.HasIntervals) : velstrand::CellBlock{};
  // The size in matrix elements, with the columns taken from the first row. The test for an empty
  // reading keeps Rows[0] from being accessed when there is none.
  const TMatrixCounts counts{static_cast<int>(reading.Rows.size()),
                             reading.Rows.empty() ? 0 : static_cast<int>(reading.Rows[0].size())};
  QString problem = reading.Ok ? block.Reason : reading.Reason;
  if (problem.isEmpty() &&
      (counts.Rows > RowCntEdit->MaxValue() || counts.Cols > ColCntEdit->MaxValue())) {
    // The limits are those of the two count controls, so the window is not asked for a size that
    // they could not show.
    problem = QString("the matrix is %1 x %2, more than the window takes")
                  .arg(counts.Rows)
                  .arg(counts.Cols);
  }
  if (!problem.isEmpty()) {
    velstrand::ShowErrorBox(this, title, QDir::toNativeSeparators(path) + ": " + problem);
    return false;
  }
  // A new matrix: what was typed before is no longer undone into it.
  UndoStack->clear();
  // The kind of elements and the size are set first, so that the cells below go into a grid
  // already arranged for the new matrix.
  IsIntervalCBox->setChecked(reading.HasIntervals);
  SetCounts(counts);
  // These count cells, not elements. A 2 x 3 interval matrix has 6 cell columns here, two for each
  // element, while counts.Cols stays 3 and is the number the status line reports.
  const int cols = block.ColCount();
  const int rows = block.RowCount();
  // Old cells beyond the new block are emptied; those inside it are overwritten below. After a 5 x
  // 5 matrix, a 3 x 3 one of plain numbers clears column 5, row 1. keys() returns a separate list,
  // so SetCell may change the stored cells during the loop.
  for (auto cell : MatrixGrid->Model()->Cells().keys()) {
    const int col = TStringGridModel::KeyCol(cell);
    const int row = TStringGridModel::KeyRow(cell);
    if (col > cols || row > rows) {
      MatrixGrid->SetCell(col, row, QString());
    }
  }
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      // The block is indexed by row and column from 0, SetCell takes column and row from 1:
      // Cells[0][2] goes to column 3, row 1.
      MatrixGrid->SetCell(j + 1, i + 1, block.Cells[i][j]);
    }
  }
  MatrixGrid->FitColumnsToContents();
  LastFolder = QFileInfo(path).absolutePath();
  // The absolute path keeps the entry valid when the working folder changes, and lets
  // AddRecentFile recognise the same file again.
  AddRecentFile(QFileInfo(path).absoluteFilePath());
  SetStatusText(
      QString("Opened %1: a %2 x %3 matrix").arg(FileName(path)).arg(rows).arg(counts.Cols));
  return true;
}

// Writes the cells of A as they stand in the window. The whole matrix is checked while the text is
// built, so a cell that is not a number ends the method before any file is opened.
bool TMainForm::SaveMatrixFile(const QString& path) {
  const bool interval = IsIntervalCBox->isChecked();
  const bool csv = IsCsv(path);
  QString text;
  for (int i = 1; i <= RowCnt; ++i) {
    QStringList elements;
    for (int j = 1; j <= ColCnt; ++j) {
      QStringList bounds;
      // An interval element j takes the cells 2j-1 and 2j: element 3 is in columns 5 and 6. A
      // plain element has one cell, column j.
      for (int col : interval ? QList<int>{2 * j - 1, 2 * j} : QList<int>{j}) {
        const QString cell = MatrixGrid->Cell(col, i);
        if (!velstrand::StrToNumber(cell).Ok()) {
          // The faulty cell becomes the current one before the message appears, so the user finds
          // it at once. The message gives the element's place in the matrix, which in interval
          // mode is not the grid column.
          MatrixGrid->SetCurrentCell(col, i);
          velstrand::ShowErrorBox(
              this, "Cannot save \"" + FileName(path) + "\"",
              QString("Element (%1,%2): \"%3\" is not a number.").arg(i).arg(j).arg(cell));
          return false;
        }
        // The text is saved as typed, apart from the separator and outer blanks. Writing a
        // converted number instead could bring in rounding.
        bounds << PortableText(cell);
      }
      // The semicolon keeps the bounds apart from the comma between CSV fields: two interval
      // elements give "[1; 2],[3; 4]".
      elements << (interval ? "[" + bounds.join("; ") + "]" : bounds.front());
    }
    text += elements.join(csv ? "," : " ") + "\n";
  }
  if (!WriteFile(this, path, text)) {
    return false;
  }
  // Only a matrix file joins the recent files; the two result writers below leave that list alone.
  AddRecentFile(QFileInfo(path).absoluteFilePath());
  SetStatusText("Saved " + FileName(path));
  return true;
}

// Writes the pseudo-inverse and, if there is one, x as matrix text. Headings and warnings begin
// with "#" to set them apart from the rows of numbers.
bool TMainForm::SaveResultFile(const QString& path) {
  if (PseudoMatrix.RowSize() == 0) {
    velstrand::ShowErrorBox(this, "There is no result to save: press Compute first");
    return false;
  }
  QString text = QString("# Interval pseudo-inverse, %1 x %2, bounds rounded outward\n")
                     .arg(PseudoMatrix.RowSize())
                     .arg(PseudoMatrix.ColSize());
  // An outdated result may still be saved, but the file then says so and gives the reason.
  if (ResultStale) {
    text += "# Out of date: " + StaleReason + "\n";
  }
  for (int i = 0; i < PseudoMatrix.RowSize(); ++i) {
    text += IntervalLine(PseudoMatrix, i, false);
  }
  // The solution is optional: without rows in XVector its heading is left out too. It has its own
  // stale mark, separate from that of the pseudo-inverse.
  if (XVector.RowSize() > 0) {
    text += "# Solution x of A x = b, bounds rounded outward\n";
    if (SolutionStale) {
      text += "# Out of date: it belongs to an earlier input\n";
    }
    for (int i = 0; i < XVector.RowSize(); ++i) {
      text += IntervalLine(XVector, i, false);
    }
  }
  if (!WriteFile(this, path, text)) {
    return false;
  }
  SetStatusText("Saved " + FileName(path));
  return true;
}

// Writes one CSV table for the pseudo-inverse and, when it exists, a second one for x. Each
// element has a lower and an upper column.
bool TMainForm::ExportResultsCsv(const QString& path) {
  if (PseudoMatrix.RowSize() == 0) {
    velstrand::ShowErrorBox(this, "There is no result to save: press Compute first");
    return false;
  }
  QStringList header;
  for (int j = 1; j <= PseudoMatrix.ColSize(); ++j) {
    // The names must keep the order in which IntervalLine writes the bounds. Two matrix columns
    // give "1 lower,1 upper,2 lower,2 upper".
    header << QString("%1 lower").arg(j) << QString("%1 upper").arg(j);
  }
  QString text = header.join(",") + "\n";
  for (int i = 0; i < PseudoMatrix.RowSize(); ++i) {
    text += IntervalLine(PseudoMatrix, i, true);
  }
  if (XVector.RowSize() > 0) {
    // The leading line end leaves an empty line between the two tables, and x gets a heading of
    // its own.
    text += "\nx lower,x upper\n";
    for (int i = 0; i < XVector.RowSize(); ++i) {
      text += IntervalLine(XVector, i, true);
    }
  }
  if (!WriteFile(this, path, text)) {
    return false;
  }
  SetStatusText("Saved " + FileName(path));
  return true;
}

// Puts path at the front of the stored list. An earlier entry for it is removed first, so opening
// a file again moves it up instead of listing it twice.
void TMainForm::AddRecentFile(const QString& path) {
  QSettings settings = WindowSettings();
  QStringList recent = settings.value("RecentFiles").toStringList();
  recent.removeAll(path);
  recent.prepend(path);
  // With 8 entries stored, a new file makes 9 and the oldest is dropped.
  while (recent.size() > kRecentFiles) {
    recent.removeLast();
  }
  settings.setValue("RecentFiles", recent);
  // The menu reads the list through a QSettings object of its own. Within one process Qt shares
  // the values of such objects at once, so the new entry is seen before it reaches the disk.
  UpdateRecentMenu();
}

// Rebuilds the menu from the stored list, newest file first, so the INI file remains the only
// record of the order.
void TMainForm::UpdateRecentMenu() {
  RecentMenu->clear();
  const QStringList recent = WindowSettings().value("RecentFiles").toStringList();
  for (int k = 0; k < recent.size(); ++k) {
    const QString path = recent[k];
    // The ampersand makes the number the entry's access key. The limit of 8 entries keeps that
    // number to one digit.
    QAction* action = RecentMenu->addAction(QString("&%1 %2").arg(k + 1).arg(FileName(path)));
    action->setToolTip(QDir::toNativeSeparators(path));
    connect(action, &QAction::triggered, this,
            [this, path] { RunGuarded([this, &path] { OpenMatrixFile(path); }); });
  }
  RecentMenu->setEnabled(!recent.isEmpty());
}

// Each option falls back to the present state of its control, so a first start or a missing key
// keeps the value the window was built with. Call it after CreateDesktopParts, which creates the
// shading box and the recent menu used here.
void TMainForm::RestoreSettings() {
  QSettings settings = WindowSettings();
  // restoreGeometry returns false for missing or unusable data; the result is kept so that other
  // code can tell whether the window has a restored place.
  GeometryRestored = restoreGeometry(settings.value("Geometry").toByteArray());
  IsIntervalCBox->setChecked(settings.value("Interval", IsIntervalCBox->isChecked()).toBool());
  EpsCBox->setChecked(settings.value("EpsExtension", EpsCBox->isChecked()).toBool());
  EpsEdit->setText(settings.value("Eps", EpsEdit->text()).toString());
  IntersectTranspCBox->setChecked(
      settings.value("IntersectTransposed", IntersectTranspCBox->isChecked()).toBool());
  WithBisectCBox->setChecked(settings.value("Bisection", WithBisectCBox->isChecked()).toBool());
  MaxDepthCntEdit->SetText(settings.value("Depth", MaxDepthCntEdit->Text()).toString());
  const int method = MethodCBox->findData(settings.value("Method", MethodCBox->currentData()));
  // findData returns -1 for a stored method that the box does not offer, and the selection then
  // stays as it is.
  if (method >= 0) {
    MethodCBox->setCurrentIndex(method);
  }
  InnerCBox->setChecked(settings.value("Inner", InnerCBox->isChecked()).toBool());
  ShadeCBox->setChecked(settings.value("ShadeByWidth", ShadeCBox->isChecked()).toBool());
  LastFolder = settings.value("LastFolder", QDir::homePath()).toString();
  UpdateRecentMenu();
}

// The keys must match those in RestoreSettings, or a value is written and not found again. The
// recent files are absent because AddRecentFile stores them at once. The matrix and its size are
// not kept.
void TMainForm::SaveSettings() const {
  QSettings settings = WindowSettings();
  settings.setValue("Geometry", saveGeometry());
  settings.setValue("Interval", IsIntervalCBox->isChecked());
  settings.setValue("EpsExtension", EpsCBox->isChecked());
  settings.setValue("Eps", EpsEdit->text());
  settings.setValue("IntersectTransposed", IntersectTranspCBox->isChecked());
  settings.setValue("Bisection", WithBisectCBox->isChecked());
  settings.setValue("Depth", MaxDepthCntEdit->Text());
  settings.setValue("Method", MethodCBox->currentData());
  settings.setValue("Inner", InnerCBox->isChecked());
  settings.setValue("ShadeByWidth", ShadeCBox->isChecked());
  settings.setValue("LastFolder", LastFolder);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // Exactly one local file is accepted, and none during a computation, since opening it would
  // replace A. The size is tested first because front() needs a list that is not empty.
  if (urls.size() == 1 && urls.front().isLocalFile() && !IsComputing()) {
    event->acceptProposedAction();
  }
}

void TMainForm::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // The conditions are tested again, because the state at the drop counts and a computation may be
  // running by then.
  if (urls.size() == 1 && urls.front().isLocalFile() && !IsComputing()) {
    event->acceptProposedAction();
    const QString path = urls.front().toLocalFile();
    RunGuarded([this, &path] { OpenMatrixFile(path); });
  }
}
