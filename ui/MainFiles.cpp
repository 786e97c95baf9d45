// MainFiles: the File menu's commands: open and save the input matrix, save and export results.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <string>

#include <velstrand/text/MatrixText.h>
#include <velstrand/ui/GridClipboard.h>
#include <velstrand/ui/MainUnit.h>
#include <velstrand/ui/MessageBoxes.h>
#include <velstrand/ui/NumberText.h>

namespace {

const char* const kOpenFilter =
    "Matrix files (*.txt *.mat *.csv);;Matrix text (*.txt *.mat);;CSV (*.csv);;All files (*)";
const char* const kSaveFilter = "Matrix text (*.txt *.mat);;CSV (*.csv);;All files (*)";

// The extension alone decides, in upper or lower case, both how a file is read and how the matrix
// is written.
bool IsCsv(const QString& path) {
  return path.endsWith(".csv", Qt::CaseInsensitive);
}

// A number text of the window in the command-line tool's form, with a full stop.
QString PortableText(QString text) {
  // Where the window uses a comma, "1,5" is written as "1.5".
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
bool WriteFile(QWidget* parent, const QString& path, const std::string& text) {
  QSaveFile file(path);
  // commit() belongs to the test, since QSaveFile puts the text in place of the old file only
  // then. The Text flag writes each \n as the platform's line end.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text) ||
      file.write(text.data(), static_cast<qint64>(text.size())) < 0 || !file.commit()) {
    velstrand::ShowFileErrorBox(parent, "Cannot save \"" + FileName(path) + "\"", path,
                                file.errorString());
    return false;
  }
  return true;
}

}  // namespace

void TMainForm::OpenWithDialog() {
  const QString path = QFileDialog::getOpenFileName(this, "Open matrix", last_folder_, kOpenFilter);
  if (!path.isEmpty()) {
    OpenMatrixFile(path);
  }
}

// Shared by the save commands: writer is the member that writes the file, and it shows its own
// error before it returns false. A cancelled dialog gives an empty path and writes nothing.
void TMainForm::SaveWithDialog(const QString& title, const QString& filter,
                               bool (TMainForm::*writer)(const QString&)) {
  const QString path = QFileDialog::getSaveFileName(this, title, last_folder_, filter);
  if (!path.isEmpty() && (this->*writer)(path)) {
    // The writers leave last_folder_ alone, so it is set here, after a success; OpenMatrixFile
    // sets it for itself.
    last_folder_ = QFileInfo(path).absolutePath();
  }
}

void TMainForm::SaveMatrixWithDialog() {
  SaveWithDialog("Save matrix", kSaveFilter, &TMainForm::SaveMatrixFile);
}

// Every check comes before the first change, so a file that cannot be read or is too large leaves
// the matrix and its undo history as they were.
bool TMainForm::OpenMatrixFile(const QString& path) {
  const QString title = "Cannot open \"" + FileName(path) + "\"";
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    velstrand::ShowFileErrorBox(this, title, path, file.errorString());
    return false;
  }
  const QString text = QString::fromUtf8(file.readAll());
  const velstrand::BlockReading reading = velstrand::ReadBlock(
      text, IsCsv(path) ? velstrand::BlockSource::Csv : velstrand::BlockSource::MatrixFile);
  const velstrand::CellBlock block =
      reading.Ok ? velstrand::CellsOfBlock(reading, reading.HasIntervals) : velstrand::CellBlock{};
  // Counted in elements, while block counts cells: a 2 x 3 matrix of intervals has shape.Cols 3
  // but block.ColCount() 6. The first row is looked at only if there is one.
  const TInputShape shape{static_cast<int>(reading.Rows.size()),
                          reading.Rows.empty() ? 0 : static_cast<int>(reading.Rows[0].size()),
                          reading.HasIntervals};
  // After a failed reading block is a blank default, so the reason must come from the reading.
  QString problem = reading.Ok ? block.Reason : reading.Reason;
  if (problem.isEmpty() &&
      (shape.Rows > RowCntEdit->MaxValue() || shape.Cols > ColCntEdit->MaxValue())) {
    problem = QString("the matrix is %1 x %2, more than the window takes")
                  .arg(shape.Rows)
                  .arg(shape.Cols);
  }
  if (!problem.isEmpty()) {
    velstrand::ShowFileErrorBox(this, title, path, problem);
    return false;
  }
  // A new matrix: what was typed before is no longer undone into it.
  UndoStack->clear();
  // Called directly and not through a command, so opening adds no undo step. It also updates
  // committed_shape_; otherwise the next edit would record the new counts as a Resize.
  SetShape(shape);
  const int cols = block.ColCount();
  const int rows = block.RowCount();
  // The loop further down writes only within the new block, so old texts beyond it are blanked
  // here. keys() is a separate list, which lets SetCell change the cells during the loop.
  for (auto cell : MatrixGrid->Model()->Cells().keys()) {
    const int col = TStringGridModel::KeyCol(cell);
    const int row = TStringGridModel::KeyRow(cell);
    if (col > cols || row > rows) {
      MatrixGrid->SetCell(col, row, QString());
    }
  }
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      MatrixGrid->SetCell(j + 1, i + 1, block.Cells[i][j]);
    }
  }
  MatrixGrid->FitColumnsToContents();
  last_folder_ = QFileInfo(path).absolutePath();
  AddRecentFile(QFileInfo(path).absoluteFilePath());
  SetStatusText(
      QString("Opened %1: a %2 x %3 matrix").arg(FileName(path)).arg(rows).arg(shape.Cols));
  return true;
}

// The text is gathered and checked in full before the file is touched, so a cell that is not a
// number leaves an earlier file intact.
bool TMainForm::SaveMatrixFile(const QString& path) {
  const bool interval = IsIntervalCBox->isChecked();
  const bool csv = IsCsv(path);
  QString text;
  for (int i = 1; i <= RowCnt; ++i) {
    QStringList elements;
    for (int j = 1; j <= ColCnt; ++j) {
      QStringList bounds;
      // In interval input element 3 of a row is in columns 5 and 6, lower bound first; in real
      // input it is column 3 itself.
      for (int col : interval ? QList<int>{2 * j - 1, 2 * j} : QList<int>{j}) {
        const QString cell = MatrixGrid->Cell(col, i);
        if (!velstrand::StrToNumber(cell).Ok()) {
          // Makes the bad cell the current one, so the user sees which entry the message means.
          MatrixGrid->SetCurrentCell(col, i);
          velstrand::ShowErrorBox(
              this, "Cannot save \"" + FileName(path) + "\"",
              QString("Element (%1,%2): \"%3\" is not a number.").arg(i).arg(j).arg(cell));
          return false;
        }
        // The full stop also matters in a CSV, where a decimal comma would look like the comma
        // between two elements.
        bounds << PortableText(cell);
      }
      elements << (interval ? "[" + bounds.join("; ") + "]" : bounds.front());
    }
    text += elements.join(csv ? "," : " ") + "\n";
  }
  if (!WriteFile(this, path, text.toStdString())) {
    return false;
  }
  // Reached only after a successful write: the undo stack takes this state as the saved one.
  UndoStack->setClean();
  AddRecentFile(QFileInfo(path).absoluteFilePath());
  SetStatusText("Saved " + FileName(path));
  return true;
}

bool TMainForm::SaveResultFile(const QString& path) {
  if (PseudoMatrix.RowSize() == 0) {
    velstrand::ShowErrorBox(this, "There is no result to save: press Compute first");
    return false;
  }
  std::string text = QString("# Interval pseudo-inverse, %1 x %2, bounds rounded outward\n")
                         .arg(PseudoMatrix.RowSize())
                         .arg(PseudoMatrix.ColSize())
                         .toStdString();
  // An outdated result can still be saved, but the file then says so above the numbers.
  if (result_stale_) {
    text += "# Out of date: " + stale_reason_.toStdString() + "\n";
  }
  velstrand::AppendMatrix(text, PseudoMatrix);
  if (XVector.RowSize() > 0) {
    text += "# Solution x of A x = b, bounds rounded outward\n";
    if (solution_stale_) {
      text += "# Out of date: it belongs to an earlier input\n";
    }
    velstrand::AppendMatrix(text, XVector);
  }
  if (!WriteFile(this, path, text)) {
    return false;
  }
  SetStatusText("Saved " + FileName(path));
  return true;
}

bool TMainForm::ExportResultsCsv(const QString& path) {
  if (PseudoMatrix.RowSize() == 0) {
    velstrand::ShowErrorBox(this, "There is no result to save: press Compute first");
    return false;
  }
  // One rectangular table: the rows of the pseudo-inverse, x beside them in two more columns.
  std::string text;
  if (result_stale_) {
    text += "# Out of date: " + stale_reason_.toStdString() + "\n";
  } else if (solution_stale_) {
    text += "# Out of date: x belongs to an earlier input\n";
  }
  const bool with_x = XVector.RowSize() > 0;
  QStringList header;
  for (int j = 1; j <= PseudoMatrix.ColSize(); ++j) {
    header << QString("%1 lower").arg(j) << QString("%1 upper").arg(j);
  }
  if (with_x) {
    header << "x lower"
           << "x upper";
  }
  text += header.join(',').toStdString() + "\n";
  // An x kept from an earlier input can have more or fewer rows than the pseudo-inverse, so the
  // longer of the two sets the length and the shorter is filled up with empty cells.
  const int rows = std::max(PseudoMatrix.RowSize(), XVector.RowSize());
  for (int i = 0; i < rows; ++i) {
    if (i < PseudoMatrix.RowSize()) {
      velstrand::AppendBoundsOfRow(text, PseudoMatrix, i, ',');
    } else {
      // Each column has two bounds, and n cells need n - 1 commas: 3 columns make 6 empty cells
      // and 5 commas.
      text += std::string(static_cast<std::size_t>(2 * PseudoMatrix.ColSize() - 1), ',');
    }
    if (with_x) {
      text += ',';
      if (i < XVector.RowSize()) {
        velstrand::AppendBoundsOfRow(text, XVector, i, ',');
      } else {
        // The comma above parts x from the matrix; this one parts its two empty cells, so each row
        // keeps as many cells as the header.
        text += ',';
      }
    }
    text += '\n';
  }
  if (!WriteFile(this, path, text)) {
    return false;
  }
  SetStatusText("Saved " + FileName(path));
  return true;
}
