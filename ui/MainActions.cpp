// MainActions: the main window's menu bar, its actions, shortcuts and hints, and the tooltips of
// the controls.
#include <QMenu>
#include <QMenuBar>

#include <functional>
#include <tuple>
#include <utility>

#include <velstrand/ui/MainUnit.h>

namespace {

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
    // Only the first key combination of a sequence is looked at; the shortcuts set in this file
    // have just one.
    if (key[0].key() != Qt::Key_Return) {
      keys << key.toString(QKeySequence::NativeText);
    }
  }
  return keys.isEmpty() ? QString() : " (" + keys.join(", ") + ")";
}

// Sets the status tip and the tooltip, which names the shortcuts.
void Hint(QAction* action, const QString& text) {
  // The tooltip takes the shortcuts the action has at this moment, so they must be set before the
  // call; a later change does not reach the text.
  action->setStatusTip(text);
  action->setToolTip(text + ShortcutsText(action));
}

}  // namespace

// ACalcPseudo, ASolve, AMatrixGen and AAbout, the buttons, the grids and UndoStack are used here
// but not made here, so they must exist before this call, the first three actions with their
// tooltips set.
void TMainForm::CreateMenus() {
  auto make = [this](const char* name, const QString& caption) {
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    // Adding the action to the window keeps its shortcut working on its own account, not through
    // the menu that shows it.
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

  // Undo and Redo take what is being typed first, as every command does.
  AUndo = make("AUndo", "&Undo");
  AUndo->setShortcut(QKeySequence::Undo);
  ARedo = make("ARedo", "&Redo");
  ARedo->setShortcuts(
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  for (QAction* action : {AUndo, ARedo}) {
    // The stack signals only changes, so the starting state has to match an empty stack.
    action->setEnabled(false);
    const bool redo = action == ARedo;
    connect(action, &QAction::triggered, this, [this, redo] {
      RunGuarded([this, redo] {
        CommitInput();
        // The step is chosen after CommitInput, so Undo and Redo act on the stack as the commit
        // left it.
        if (redo) {
          UndoStack->redo();
        } else {
          UndoStack->undo();
        }
      });
    });
    const QString caption = redo ? "&Redo" : "&Undo";
    // A step with the text "Typing" shows as "&Undo Typing"; an empty text, when there is nothing
    // to undo, brings back the bare caption. The captures are copies, because the connection
    // outlives this pass of the loop.
    const auto named = [action, caption](const QString& text) {
      action->setText(text.isEmpty() ? caption : caption + " " + text);
    };
    connect(UndoStack, redo ? &QUndoStack::redoTextChanged : &QUndoStack::undoTextChanged, this,
            named);
  }
  // An edit of b during a computation makes the stack offer Undo again; the steps before it
  // may reach A, which must not change while it is computed.
  connect(UndoStack, &QUndoStack::canUndoChanged, this,
          [this](bool can) { AUndo->setEnabled(can && !IsComputing()); });
  // Like the Undo handler, this runs only when the stack's own answer changes. The start or end of
  // a computation does not fire it, so the code there has to set both actions itself.
  connect(UndoStack, &QUndoStack::canRedoChanged, this,
          [this](bool can) { ARedo->setEnabled(can && !IsComputing()); });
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
  // Qt tells the keypad's Enter from the main Return key, so each needs its own entry.
  ASolve->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Enter),
                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return)});
  AMatrixGen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  AAbout->setShortcut(QKeySequence(Qt::Key_F1));
  ACancel = make("ACancel", "Ca&ncel");
  ACancel->setShortcut(QKeySequence(Qt::Key_Escape));
  // While disabled, the action does not claim Escape, which stays free for other uses such as
  // leaving a cell editor.
  ACancel->setEnabled(false);
  Hint(ACancel, "Stop the computation");
  for (QAction* action : {ACalcPseudo, ASolve, AMatrixGen}) {
    // These actions come with a plain tooltip, which serves as the text here. This must run once
    // only: a second pass would append the shortcuts again.
    Hint(action, action->toolTip());
  }
  Hint(AAbout, "Show the version and the authors");
  // The buttons show their actions' tooltips, shortcuts included.
  for (auto [button, action] : {std::pair{Button2, ACalcPseudo}, std::pair{Button4, AMatrixGen},
                                std::pair{Button1, ASolve}, std::pair{Button3, AAbout}}) {
    // Copies the text as it is now, so this has to follow the Hint calls above.
    Tip(button, action->toolTip());
  }
  Tip(CancelButton, ACancel->toolTip());

  QMenu* file = menuBar()->addMenu("&File");
  file->setObjectName("FileMenu");
  // The letters marked with & differ within the File menu (O, S, R, E, F, Q) and within Edit (U,
  // R, T, C, P, A, L). A new entry needs a free letter, or its key no longer triggers one entry
  // directly.
  file->addActions({AOpen, ASaveMatrix, ASaveResult, AExportCsv});
  // Added empty and kept in a member, so that the entries can be filled in later.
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
    // QMenu does not show the tooltips of its actions unless told to.
    menu->setToolTipsVisible(true);
  }

  const auto guarded = [this](QAction* action, void (TMainForm::*handler)()) {
    // Unlike the file commands below, these do not call CommitInput first, so a handler finds a
    // text still being typed, and its selection, as they are.
    connect(action, &QAction::triggered, this,
            [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
  };
  guarded(ACut, &TMainForm::EditCut);
  guarded(ACopy, &TMainForm::EditCopy);
  guarded(APaste, &TMainForm::EditPaste);
  guarded(ASelectAll, &TMainForm::EditSelectAll);
  guarded(AClear, &TMainForm::EditClear);
  connect(ACancel, &QAction::triggered, this, [this] { CancelComputation(); });
  // close() goes through the window's close event, so Quit takes the same path as the title bar's
  // button.
  connect(AQuit, &QAction::triggered, this, &QWidget::close);
  // The file commands take what is being typed first.
  const auto file_command = [this](QAction* action, const std::function<void()>& handler) {
    // The outer lambda copies handler, since the connection lives on after this call. The inner
    // one may refer to that copy only because RunGuarded is expected to call it before returning.
    connect(action, &QAction::triggered, this, [this, handler] {
      RunGuarded([this, &handler] {
        CommitInput();
        handler();
      });
    });
  };
  file_command(AOpen, [this] { OpenWithDialog(); });
  file_command(ASaveMatrix, [this] { SaveMatrixWithDialog(); });
  file_command(ASaveResult, [this] {
    // The last argument is the member that writes the file; in the filter text, ";;" parts the
    // choices of the dialog.
    SaveWithDialog("Save result", "Matrix text (*.txt);;All files (*)", &TMainForm::SaveResultFile);
  });
  file_command(AExportCsv, [this] {
    SaveWithDialog("Export results as CSV", "CSV (*.csv);;All files (*)",
                   &TMainForm::ExportResultsCsv);
  });

  // Typing into a cell is one undoable step per cell.
  for (TStringGrid* grid : {MatrixGrid, BGrid}) {
    // Each connection keeps its own grid, so the step knows whether the cell belongs to A or b. It
    // stores the text before and after, which is what undoing and redoing need.
    connect(grid->Model(), &TStringGridModel::CellEdited, this,
            [this, grid](int col, int row, const QString& before, const QString& after) {
              PushCellEdits("Typing", {{grid, {{col, row, before, after}}}}, Shape(), true);
            });
  }
  // toggled also fires when code changes the box, not only on a click, so the shading follows in
  // both cases.
  connect(ShadeCBox, &QCheckBox::toggled, this, [this] { UpdateWidthShading(); });
}

void TMainForm::SetToolTips() {
  // The texts go through Tip, not setToolTip alone, so that each control also has its plain text
  // to return to after a stale mark. The command buttons are not listed: CreateMenus gives them
  // the tooltips of their actions.
  Tip(RowCntEdit, "Number of rows of the matrix A (and of b)");
  Tip(ColCntEdit, "Number of columns of the matrix A (and of x)");
  Tip(IsIntervalCBox,
      "Enter A and b as intervals: each element takes two cells, its lower bound in column "
      "\"[j\" and its upper bound in column \"j]\"; unticked, one number per element");
  Tip(EpsCBox, "Widen every element of A by eps on both sides before Compute");
  Tip(EpsEdit, "The eps of the eps-extension, read rounded up");
  Tip(MatrixWidEdit, "Greatest width of an element of A, as Compute read it");
  // The keys named here are written by hand, unlike those Hint adds, so a changed shortcut for
  // paste or clear must be changed in this text too.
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
}
