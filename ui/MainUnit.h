// MainUnit: the main window, which owns every control and all state of the program.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QUndoStack>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "matrix/Matrix.h"
#include "matrix/Vector.h"
#include "ui/ComputeRun.h"
#include "ui/SpinEdit.h"
#include "ui/StringGrid.h"
#include "ui/UndoCommands.h"

class TWidthLegend;

// The window: it opens with a 949 x 600 client area below its menu bar, the controls where
// the original layout placed them; when it grows, the four grids take the extra room. The
// controls are public so that the entry and the tests can reach them by name. Every
// handler runs on the user-interface thread; an error that escapes one is shown in one
// error box at the handler's boundary, after which rounding to nearest is in force again.
// Compute alone hands its pseudo-inversion to a thread of its own (ComputeRun) and shows the
// outcome on the user-interface thread when it ends; meanwhile the window stays responsive.
class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  QLabel* Label1;
  TCSpinEdit* RowCntEdit;
  TCSpinEdit* ColCntEdit;
  QLabel* Label2;
  TStringGrid* MatrixGrid;
  QLabel* Label3;
  TStringGrid* PseudoMatrixGrid;
  QStatusBar* SBar;
  QPushButton* Button2;
  QCheckBox* IsIntervalCBox;
  QLabel* Label4;
  QLineEdit* AccuracyEdit;
  QCheckBox* EpsCBox;
  QLineEdit* EpsEdit;
  QLabel* Label5;
  QLineEdit* MatrixWidEdit;
  QPushButton* Button4;
  QLineEdit* PseudoWidEdit;
  QLabel* Label6;
  QCheckBox* IntersectTranspCBox;
  QComboBox* MatrixGenCBox;
  QCheckBox* WithBisectCBox;
  TCSpinEdit* MaxDepthCntEdit;
  QLabel* Label8;
  TStringGrid* BGrid;
  TStringGrid* XGrid;
  QPushButton* Button1;
  QLabel* Label7;
  QLineEdit* XWidEdit;
  QComboBox* AlgCBox;
  QPushButton* Button3;
  // The enclosure method (Greville by default) and the non-verified inner estimate, which
  // Compute shows in InnerLabel at the right of the status bar when InnerCBox is ticked.
  QLabel* Label9;
  QComboBox* MethodCBox;
  QCheckBox* InnerCBox;
  QLabel* InnerLabel;

  // Shown at the right of the status bar while Compute runs: the leaves of the bisection
  // done, or the Greville columns, and the button that cancels (as Esc does).
  QProgressBar* ProgressBar;
  QPushButton* CancelButton;

  QAction* ACheckMatrix;
  QAction* ACalcPseudo;
  QAction* AMatrixGen;
  QAction* ASolve;
  QAction* AAbout;

  // The menu bar's actions beyond the commands above. Cut, Copy, Paste, Select all and Clear
  // act on the control with the focus: on a grid they take whole blocks of cells.
  QAction* AOpen;
  QAction* ASaveMatrix;
  QAction* ASaveResult;
  QAction* AExportCsv;
  QAction* AQuit;
  QAction* AUndo;
  QAction* ARedo;
  QAction* ACut;
  QAction* ACopy;
  QAction* APaste;
  QAction* ASelectAll;
  QAction* AClear;
  QAction* ACancel;
  QMenu* RecentMenu;
  // Edits of the input grids and the counts, pastes, clears, Generate and Open.
  QUndoStack* UndoStack;
  // Shades the result cells by the logarithm of their widths (or, with the inner estimate,
  // of their overestimation), explained by WidthLegend.
  QCheckBox* ShadeCBox;
  TWidthLegend* WidthLegend;

  // The file commands without their dialogs. Each returns false, after an error box naming
  // the file (and the line and element of a bad matrix), when nothing was read or written;
  // a failed open leaves the window as it was.
  bool OpenMatrixFile(const QString& path);
  bool SaveMatrixFile(const QString& path);
  bool SaveResultFile(const QString& path);
  bool ExportResultsCsv(const QString& path);
  // Pastes text into an input grid from its current cell, as Paste does with the clipboard.
  void PasteText(TStringGrid* grid, const QString& text);

  // The text of the status bar's single panel.
  QString StatusText() const;
  // The pseudo-inverse stored by the last Compute, for checks of its exact bounds.
  const velstrand::IntervalMatrix& StoredPseudoMatrix() const { return PseudoMatrix; }
  // The input matrix as the last Compute read it (and widened it), for the same checks.
  const velstrand::IntervalMatrix& StoredInputMatrix() const { return InputMatrix; }

  // True while the result shown (result grid, its width, the accuracy) belongs to an earlier
  // input than the one in the window, or to a Compute that has failed since; it is then
  // drawn dimmed, with the reason in its tooltips. A successful Compute makes it current.
  bool IsResultStale() const { return ResultStale; }
  // The same for the solution x and its width, which also go stale with the result.
  bool IsSolutionStale() const { return SolutionStale; }

  // True from the moment Compute starts its computation until its outcome has been shown.
  bool IsComputing() const { return Computation != nullptr; }
  // Asks the running computation to stop. It ends promptly; the window is then as it was
  // before Compute, and the status bar says "Computation cancelled".
  void CancelComputation();

 signals:
  // Emitted when a computation started by Compute has ended and its outcome (result,
  // error box or cancellation) has been shown.
  void computationFinished();

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // A matrix file dropped on the window is opened.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateControls(QWidget* client);
  void CreateActions();
  // Shrinks the window's font where a caption would not fit into its room in the layout.
  void FitFontToCaptions();
  void BindButton(QPushButton* button, QAction* action, const QString& hint);
  void ConnectHandlers();
  void SetStatusText(const QString& text);
  // The undo stack, the shading option, the menu bar, the tooltips, the resizing layout
  // and the tab order.
  void CreateDesktopParts(QWidget* client);
  // The menu bar, the shortcuts and the tooltips that name them.
  void CreateMenus();
  void SetTabOrder();
  void UpdateRecentMenu();
  void AddRecentFile(const QString& path);
  void RestoreSettings();
  void SaveSettings() const;

  // The grid that Cut, Copy, Paste, Select all and Clear act on: the one with the focus,
  // or the one whose cell editor has it when `editor_counts`; none otherwise.
  TStringGrid* GridInFocus(bool editor_counts) const;
  void EditCut();
  void EditCopy();
  void EditPaste();
  void EditSelectAll();
  void EditClear();
  TMatrixCounts Counts() const;
  void SetCounts(const TMatrixCounts& counts);
  // Writes edits (already written when already_done) and the counts as one undoable step.
  void PushCellEdits(const QString& text, TStringGrid* grid, std::vector<TCellEdit> edits,
                     const TMatrixCounts& counts_after, bool already_done);
  // Runs handler, which writes cells of grid, as one undoable step named text.
  void RecordCellEdits(const QString& text, TStringGrid* grid,
                       const std::function<void()>& handler);
  // Shades the result grid and shows the legend as ShadeCBox says, for the result stored.
  void UpdateWidthShading();

  // Runs handler and reports whatever escapes it in one error box.
  template <typename Handler>
  void Guarded(Handler handler);
  void RunGuarded(const std::function<void()>& handler);
  // Reports a bad entry of a grid: makes (col, row) current and shows text with the reason
  // under it.
  void ReportBadCell(TStringGrid* grid, int col, int row, const QString& text,
                     const QString& reason);
  // A Compute that ends without a result: "Computation failed: " + text in the status bar,
  // the result shown marked as stale, and text (with reason) in an error box.
  void ReportComputeFailure(const QString& text, const QString& reason);
  // True when need bytes are available; otherwise shows "Not enough memory " + what.
  bool EnoughMemory(std::uint64_t need, const QString& what);

  void FormCreate();
  void FormActivate();
  void RowCntEditChange();
  void ColCntEditChange();
  void IsIntervalCBoxClick();
  void MatrixGridKeyPress();
  void ACalcPseudoExecute();
  void ASolveExecute();
  void AMatrixGenExecute();
  void AAboutExecute();

  // Compute after its checks: saves what a cancel puts back, disables what would change
  // what is being computed, and starts the computation.
  void StartComputation(const velstrand::ComputeRequest& request, ComputeSavedState saved);
  // On the user-interface thread once the computation has ended: enables the controls again
  // and shows the outcome; a failure escapes to the handler's boundary.
  void ComputationEnded();
  void ShowComputeOutcome(ComputeRun& run);
  void SetComputeInputsEnabled(bool enabled);
  // Marks the result shown, and with it the solution, as belonging to an earlier input, with
  // reason in the status bar and the tooltips. matrix_changed: A itself has changed, so that
  // Solve system refuses the stored pseudo-inverse. Nothing happens while there is no result.
  void MarkResultStale(const QString& reason, bool matrix_changed);
  void MarkSolutionStale(const QString& reason);
  void ShowResultCurrent();
  void ShowSolutionCurrent();
  // Marks the result stale when the accepted dimensions no longer fit the stored result.
  void CheckDimensionsAgainstResult();
  void ShowProgress();

  std::int32_t RowCnt = 0;
  std::int32_t ColCnt = 0;
  velstrand::IntervalMatrix InputMatrix;
  velstrand::IntervalMatrix PseudoMatrix;
  velstrand::IntervalVectorCol BVector;
  velstrand::IntervalVectorCol XVector;
  std::chrono::steady_clock::time_point StartTime;
  std::chrono::steady_clock::time_point StopTime;

  bool ResultStale = false;
  QString StaleReason;
  bool SolutionStale = false;
  // The stored pseudo-inverse was computed for another matrix than the one in the window.
  bool PseudoMatrixForOtherInput = false;
  // What the running (or last) computation was asked for, for the explanation of an
  // unbounded result.
  velstrand::ComputeRequest LastRequest;

  // The inner estimate of the last successful Compute, when it was asked for.
  velstrand::IntervalMatrix InnerMatrix;
  QString LastFolder;
  bool GeometryRestored = false;

  QTimer* ProgressTimer;
  // The running computation; it reads InputMatrix, which nothing changes while it runs.
  std::unique_ptr<ComputeRun> Computation;
};
