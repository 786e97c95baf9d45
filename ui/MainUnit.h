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
#include <optional>

#include <velstrand/matrix/Matrix.h>
#include <velstrand/matrix/Vector.h>
#include <velstrand/ui/ComputeCommand.h>
#include <velstrand/ui/SpinEdit.h>
#include <velstrand/ui/StringGrid.h>
#include <velstrand/ui/UndoCommands.h>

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
  QCheckBox* WithBisectCBox;
  TCSpinEdit* MaxDepthCntEdit;
  QLabel* Label8;
  TStringGrid* BGrid;
  TStringGrid* XGrid;
  QPushButton* Button1;
  QLabel* Label7;
  QLineEdit* XWidEdit;
  QPushButton* Button3;
  // The enclosure method (Greville by default) and the non-verified inner estimate, which
  // Compute shows in InnerLabel at the right of the status bar when InnerCBox is ticked.
  QLabel* Label9;
  QComboBox* MethodCBox;
  QCheckBox* InnerCBox;
  QLabel* InnerLabel;
  // The status bar's text, which a menu's hints cover only while they are shown, and, beside
  // it for as long as it holds, why the result shown is out of date.
  QLabel* StatusLabel;
  QLabel* StaleLabel;

  // Shown at the right of the status bar while Compute runs: the leaves of the bisection
  // done, or the Greville columns, and the button that cancels (as Esc does).
  QProgressBar* ProgressBar;
  QPushButton* CancelButton;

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

  // The status bar's text, and the reason why the result is out of date (empty while it is
  // current).
  QString StatusText() const;
  QString StaleText() const;
  // The pseudo-inverse stored by the last Compute, for checks of its exact bounds.
  const velstrand::IntervalMatrix& StoredPseudoMatrix() const { return PseudoMatrix; }
  // The input matrix as the last Compute read it (and widened it), for the same checks.
  const velstrand::IntervalMatrix& StoredInputMatrix() const { return InputMatrix; }
  // The solution x of the last Solve system, for the same checks.
  const velstrand::IntervalVectorCol& StoredSolution() const { return XVector; }

  // True while the result shown (result grid, its width, the accuracy, the inner estimate,
  // the shading) belongs to an earlier input than the one in the window, or to a Compute
  // that has failed since; it is then drawn dimmed, with the reason in its tooltips and the
  // status bar. A successful Compute makes it current, unless the input shown has changed
  // while it ran.
  bool IsResultStale() const { return result_stale_; }
  // The same for the solution x and its width, which also go stale with the result.
  bool IsSolutionStale() const { return solution_stale_; }
  // True while the width of A shown belongs to another matrix than the one in the window.
  bool IsMatrixWidthStale() const { return matrix_width_stale_; }

  // A hull or a deep bisection whose time, estimated from one computation of the matrix, is
  // this long or longer is started only after the user agrees.
  double LongComputationSeconds = 10;

  // True from the moment Compute starts its computation until its outcome has been shown.
  bool IsComputing() const { return computation_ != nullptr; }
  // Asks the running computation to stop. It ends promptly; the window is then as it was
  // before Compute, and the status bar says "Computation cancelled".
  void CancelComputation();

 signals:
  // Emitted when a computation started by Compute has ended and its outcome (result,
  // error box or cancellation) has been shown.
  void ComputationFinished();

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
  void SetToolTips();
  // The anchors that let the grids take the room the window gains.
  void LayOutControls(QWidget* client);
  void SetTabOrder();
  // The file commands with their dialogs.
  void OpenWithDialog();
  void SaveMatrixWithDialog();
  void SaveWithDialog(const QString& title, const QString& filter,
                      bool (TMainForm::*writer)(const QString&));
  void UpdateRecentMenu();
  void AddRecentFile(const QString& path);
  void RestoreSettings();
  void SaveSettings() const;

  // The grid that Cut, Copy, Paste, Select all and Clear act on: the one with the focus,
  // or the one whose cell editor has it when `editor_counts`; none otherwise.
  TStringGrid* GridInFocus(bool editor_counts) const;
  // What every command does first: writes an open cell editor into its cell, and makes a
  // change of the counts one undoable step that also empties the cells it has hidden.
  void CommitInput();
  void CommitShape();
  void EditCut();
  void EditCopy();
  void EditPaste();
  void EditSelectAll();
  void EditClear();
  TInputShape Shape() const;
  // Sets the counts and the mode without converting any cell (undo, redo, Open).
  void SetShape(const TInputShape& shape);
  // Writes edits (already written when already_done) and the shape as one undoable step.
  void PushCellEdits(const QString& text, std::vector<TGridEdits> edits,
                     const TInputShape& shape_after, bool already_done);
  // Switches the input mode as one undoable step that converts the cells of A and b; asks
  // first when intervals would lose their widths, and leaves everything as it was on No.
  void SwitchInputMode(bool interval);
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
  // Dims the width of A, which belongs to the matrix Compute read last, once A changes.
  void MarkMatrixWidthStale(const QString& reason);
  void ShowMatrixWidthCurrent();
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

  // The shape the undo stack knows; the counts may have been changed since by typing.
  TInputShape committed_shape_{1, 1, false};

  bool result_stale_ = false;
  bool matrix_width_stale_ = false;
  QString stale_reason_;
  bool solution_stale_ = false;
  // The stored pseudo-inverse was computed for another matrix than the one in the window.
  bool pseudo_matrix_for_other_input_ = false;
  // What the running (or last) computation was asked for, for the explanation of an
  // unbounded result.
  velstrand::ComputeRequest last_request_;
  // The input in the window when the running computation started, to be compared with the
  // input shown when it ends.
  ComputeInputs last_inputs_;
  // The estimated duration of the running computation, when it was estimated.
  std::optional<double> estimated_seconds_;
  ComputeInputs CurrentInputs() const;

  // The inner estimate of the last successful Compute, when it was asked for.
  velstrand::IntervalMatrix inner_matrix_;
  QString last_folder_;
  bool geometry_restored_ = false;

  QTimer* progress_timer_;
  // The running computation; it reads InputMatrix, which nothing changes while it runs.
  std::unique_ptr<ComputeRun> computation_;
};
