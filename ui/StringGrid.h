// StringGrid: a text grid with one fixed header row and column, stored sparsely.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QRect>
#include <QString>
#include <QTableView>

#include <functional>
#include <vector>

// Cells are addressed (column, row) from 0; row 0 and column 0 are the fixed header cells,
// shown as the view's header sections. Data cells live in a hash map, so a grid with a
// million rows costs memory only for the cells that hold text. A header run labels a whole
// range of header cells by a function of the index instead of storing each text. Texts
// outside the current counts are kept and reappear when the grid grows over them.
class TStringGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using Labeler = std::function<QString(int index)>;
  // Every stored data cell's text by Key(col, row); a copy costs nothing until either side
  // changes.
  using CellMap = QHash<quint64, QString>;
  // The background of data cell (col, row), or an invalid variant for the default.
  using BackgroundSource = std::function<QVariant(int col, int row)>;

  explicit TStringGridModel(bool editable, QObject* parent = nullptr);

  int ColCount() const { return col_count_; }
  int RowCount() const { return row_count_; }
  // Counts include the header row and column; both stay at least 2.
  void SetColCount(int count);
  void SetRowCount(int count);

  QString Cell(int col, int row) const;
  void SetCell(int col, int row, const QString& text);
  // Empties every data cell; the headers stay.
  void ClearCells();
  CellMap Cells() const { return cells_; }
  // Shades the data cells by source; an empty source restores the default background.
  void SetBackgroundSource(BackgroundSource source);
  // Dimmed cells are drawn in the disabled text colour, on a greyed shade when they have
  // one: they belong to an earlier input.
  void SetDimmed(bool dimmed);
  bool IsDimmed() const { return dimmed_; }
  // Header cells (first..last, 0) or (0, first..last) get label(index); later writes win.
  void SetColumnHeaders(int first, int last, Labeler label);
  void SetRowHeaders(int first, int last, Labeler label);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  // A data cell's text has changed, by an edit or by SetCell.
  void CellChanged(int col, int row);
  // The user has edited a data cell in its cell editor: before and after are its texts.
  void CellEdited(int col, int row, const QString& before, const QString& after);

 public:
  static quint64 Key(int col, int row) {
    return (static_cast<quint64>(static_cast<quint32>(col)) << 32) | static_cast<quint32>(row);
  }
  static int KeyCol(quint64 key) { return static_cast<int>(key >> 32); }
  static int KeyRow(quint64 key) { return static_cast<int>(key & 0xFFFFFFFFU); }

 private:
  struct HeaderRun {
    int First;
    int Last;
    Labeler Label;
  };
  // Runs of one header line, oldest first; a run that a newer one covers is dropped.
  struct HeaderLine {
    std::vector<HeaderRun> Runs;
    void Add(HeaderRun run);
    QString At(int index) const;
  };

  void SetHeaders(Qt::Orientation orientation, HeaderRun run);
  // Tells the views about every data cell written since the last call, in one signal.
  void FlushChanges();

  bool editable_;
  bool dimmed_ = false;
  BackgroundSource background_;
  int col_count_ = 2;
  int row_count_ = 2;
  QHash<quint64, QString> cells_;
  // Data cells written but not yet announced, as (column, row) of the model's indexes.
  QRect changed_;
  bool flush_pending_ = false;
  HeaderLine column_headers_;  // row 0
  HeaderLine row_headers_;     // column 0
};

// True when text holds more than one cell: a tab or more than one line.
bool IsCellBlock(const QString& text);

// The grid control: the model above in a table view, with VCL-like access by (column, row).
// Enter moves to the cell below, also when it closes a cell editor; F2 opens the
// current cell's editor. Paste in a cell editor leaves a block of cells to the window.
class TStringGrid : public QTableView {
  Q_OBJECT

 public:
  TStringGrid(bool editable, int default_col_width, QWidget* parent = nullptr);

  TStringGridModel* Model() const { return model_; }
  int ColCount() const { return model_->ColCount(); }
  int RowCount() const { return model_->RowCount(); }
  void SetColCount(int count) { model_->SetColCount(count); }
  void SetRowCount(int count) { model_->SetRowCount(count); }
  QString Cell(int col, int row) const { return model_->Cell(col, row); }
  void SetCell(int col, int row, const QString& text) { model_->SetCell(col, row, text); }
  // Writes the text of an open cell editor into its cell and closes it, as Enter would
  // without moving on; nothing happens when no editor is open.
  void CommitEditor();
  // Dims the cells as the model does, the selected ones included, whose highlight turns
  // grey.
  void SetDimmed(bool dimmed);
  bool IsDimmed() const { return model_->IsDimmed(); }

  // The current cell (column, row); (1, 1) until one is chosen.
  int Col() const;
  int Row() const;
  // Makes data cell (col, row) current: selected alone and scrolled into view. The keyboard
  // focus stays where it is.
  void SetCurrentCell(int col, int row);
  // Widens the first columns (never narrows them) so that the texts in the rows in view
  // fit; the cost stays bounded however large the grid is.
  void FitColumnsToContents();
  // The data cells selected, as (left, top) to (right, bottom) in (column, row); the current
  // cell alone when nothing is selected.
  QRect SelectedCells() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  void MoveDown();

  TStringGridModel* model_;
  // The open cell editor is being closed by Enter, after which the cell below is current.
  bool enter_closes_editor_ = false;
};
