// StringGrid: the sparse cell model and the table view that edits it.
#include "StringGrid.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPalette>
#include <QStyledItemDelegate>

#include <algorithm>
#include <utility>

namespace {

// Lets the grid see the keys typed into a cell editor.
class EditorKeyDelegate : public QStyledItemDelegate {
 public:
  EditorKeyDelegate(QObject* key_watcher, QObject* parent)
      : QStyledItemDelegate(parent), key_watcher_(key_watcher) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (editor != nullptr) {
      editor->installEventFilter(key_watcher_);
    }
    return editor;
  }

 private:
  // Not owned; the grid passes itself as both the watcher and the parent.
  QObject* key_watcher_;
};

// A shade with its colour taken out and lightened, so that dimmed text stays readable on it:
// the cell keeps its place in the shading but no longer looks current.
QBrush Greyed(const QColor& shade) {
  // White becomes 235 and black 235 - 255 / 3 = 150, so the result stays between these two and
  // darker shades remain darker.
  const int grey = 235 - (255 - qGray(shade.rgb())) / 3;
  return QBrush(QColor(grey, grey, grey));
}

// The colours of a selected cell that belongs to an earlier input: a light grey with grey
// text instead of the highlight.
const QColor kDimmedHighlight(205, 205, 205);
const QColor kDimmedHighlightedText(105, 105, 105);

// Enter or Return without Ctrl, Shift or Alt (those belong to the window's shortcuts).
bool IsEnterKey(const QKeyEvent* event) {
  // Enter on the numeric keypad carries KeypadModifier, which must not count as a modifier here.
  return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
         (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

bool IsCellBlock(const QString& text) {
  // A line break at the end does not make a block: "5\n" is one cell, "1\n2" is two. A tab counts
  // wherever it stands.
  return text.contains('\t') || text.trimmed().contains('\n');
}

void TStringGridModel::HeaderLine::Add(HeaderRun run) {
  // Runs that the new one covers completely can never be seen again, so they are dropped, and
  // relabelling the same header over and over does not grow the list. A partly covered run stays:
  // adding 3 to 3 over 1 to 5 keeps both.
  std::erase_if(Runs, [&run](const HeaderRun& old) {
    return old.First >= run.First && old.Last <= run.Last;
  });
  Runs.push_back(std::move(run));
}

QString TStringGridModel::HeaderLine::At(int index) const {
  // The search goes from the newest run to the oldest, so where runs overlap the label set last
  // wins.
  for (auto run = Runs.rbegin(); run != Runs.rend(); ++run) {
    if (run->First <= index && index <= run->Last) {
      return run->Label(index);
    }
  }
  return {};
}

TStringGridModel::TStringGridModel(bool editable, QObject* parent)
    : QAbstractTableModel(parent), editable_(editable) {}

void TStringGridModel::SetColCount(int count) {
  // The count includes the header column 0, so a minimum of 2 keeps one data column.
  count = std::max(count, 2);
  if (count > col_count_) {
    // View columns start at 0 and leave out the header: growing from 3 to 5 inserts view columns 2
    // and 3. Qt needs the begin call before the count changes and the end call after it.
    beginInsertColumns(QModelIndex(), col_count_ - 1, count - 2);
    col_count_ = count;
    endInsertColumns();
  } else if (count < col_count_) {
    // Only the count shrinks. Texts beyond the new edge stay in cells_ and show again if the grid
    // grows back.
    beginRemoveColumns(QModelIndex(), count - 1, col_count_ - 2);
    col_count_ = count;
    endRemoveColumns();
  }
}

void TStringGridModel::SetRowCount(int count) {
  // Rows follow the same scheme as the columns in SetColCount, with row 0 as the header.
  count = std::max(count, 2);
  if (count > row_count_) {
    beginInsertRows(QModelIndex(), row_count_ - 1, count - 2);
    row_count_ = count;
    endInsertRows();
  } else if (count < row_count_) {
    beginRemoveRows(QModelIndex(), count - 1, row_count_ - 2);
    row_count_ = count;
    endRemoveRows();
  }
}

QString TStringGridModel::Cell(int col, int row) const {
  if (row == 0 && col > 0) {
    return column_headers_.At(col);
  }
  if (col == 0 && row > 0) {
    return row_headers_.At(row);
  }
  // The corner (0, 0) is stored like an ordinary cell, and a cell without an entry reads as an
  // empty text.
  return cells_.value(Key(col, row));
}

void TStringGridModel::SetCell(int col, int row, const QString& text) {
  if (row == 0 && col > 0) {
    // A single header is stored as a run of length one whose labeler holds a copy of the text.
    SetHeaders(Qt::Horizontal, {col, col, [text](int) { return text; }});
    return;
  }
  if (col == 0 && row > 0) {
    SetHeaders(Qt::Vertical, {row, row, [text](int) { return text; }});
    return;
  }
  const auto old = cells_.constFind(Key(col, row));
  // A missing entry equals an empty text, so clearing an empty cell or writing the same text again
  // emits nothing.
  if (old == cells_.constEnd() ? text.isEmpty() : *old == text) {
    return;
  }
  if (text.isEmpty()) {
    // Empty texts are never stored, which keeps the map sparse and lets the test above treat
    // absent as empty.
    cells_.remove(Key(col, row));
  } else {
    cells_.insert(Key(col, row), text);
  }
  // This signal goes out at once for each change, even outside the shown size; only the repaint
  // below is delayed.
  emit CellChanged(col, row);
  if (col > 0 && row > 0 && col < col_count_ && row < row_count_) {
    // A command writes many cells in a row; the views hear of them once, when it is done.
    changed_ |= QRect(col - 1, row - 1, 1, 1);
    if (!flush_pending_) {
      flush_pending_ = true;
      // The queued call runs once control is back in the event loop, so data already returns the
      // new texts while the views have yet to be told.
      QMetaObject::invokeMethod(this, &TStringGridModel::FlushChanges, Qt::QueuedConnection);
    }
  }
}

void TStringGridModel::ClearCells() {
  if (cells_.isEmpty()) {
    return;
  }
  // Headers are kept apart and survive. CellChanged is not emitted for the cells removed here.
  cells_.clear();
  emit dataChanged(index(0, 0), index(row_count_ - 2, col_count_ - 2),
                   {Qt::DisplayRole, Qt::EditRole});
}

void TStringGridModel::SetBackgroundSource(BackgroundSource source) {
  // The source is called with grid coordinates, which start at 1, whenever a view asks for a
  // background; an empty source turns the shading off.
  background_ = std::move(source);
  emit dataChanged(index(0, 0), index(row_count_ - 2, col_count_ - 2), {Qt::BackgroundRole});
}

void TStringGridModel::SetDimmed(bool dimmed) {
  if (dimmed == dimmed_) {
    return;
  }
  dimmed_ = dimmed;
  emit dataChanged(index(0, 0), index(row_count_ - 2, col_count_ - 2),
                   {Qt::ForegroundRole, Qt::BackgroundRole});
}

void TStringGridModel::FlushChanges() {
  // The flag and the rectangle are reset before the signal, so a slot that writes a cell in
  // response queues a new flush and its change is not lost.
  flush_pending_ = false;
  // The grid may have shrunk since the cells were written, so the area is cut to the present size.
  // It is a bounding rectangle: changes at (1, 1) and (5, 5) report all 25 cells.
  const QRect shown = changed_ & QRect(0, 0, col_count_ - 1, row_count_ - 1);
  changed_ = QRect();
  if (!shown.isEmpty()) {
    emit dataChanged(index(shown.top(), shown.left()), index(shown.bottom(), shown.right()),
                     {Qt::DisplayRole, Qt::EditRole});
  }
}

void TStringGridModel::SetColumnHeaders(int first, int last, Labeler label) {
  SetHeaders(Qt::Horizontal, {first, last, std::move(label)});
}

void TStringGridModel::SetRowHeaders(int first, int last, Labeler label) {
  SetHeaders(Qt::Vertical, {first, last, std::move(label)});
}

void TStringGridModel::SetHeaders(Qt::Orientation orientation, HeaderRun run) {
  if (run.First < 1 || run.Last < run.First) {
    return;
  }
  // The bounds are copied because run is moved away before they are needed.
  const int first = run.First;
  const int last = run.Last;
  const bool horizontal = orientation == Qt::Horizontal;
  (horizontal ? column_headers_ : row_headers_).Add(std::move(run));
  const int shown = horizontal ? col_count_ - 1 : row_count_ - 1;
  if (first <= shown) {
    // Sections start at 0 and only the shown ones are reported: a run from 2 to 100 with 5 columns
    // shown gives sections 1 to 4. The whole run is still kept for a grid that grows later.
    emit headerDataChanged(orientation, first - 1, std::min(last, shown) - 1);
  }
}

int TStringGridModel::rowCount(const QModelIndex& parent) const {
  // A table has no child rows, so a valid parent gets 0; the header row is not counted.
  return parent.isValid() ? 0 : row_count_ - 1;
}

int TStringGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : col_count_ - 1;
}

QVariant TStringGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) {
    return {};
  }
  if (role == Qt::BackgroundRole) {
    const QVariant shade =
        background_ ? background_(index.column() + 1, index.row() + 1) : QVariant();
    // A cell without a shade stays without one when dimmed; only an existing shade is greyed.
    return dimmed_ && shade.isValid() ? QVariant(Greyed(shade.value<QBrush>().color())) : shade;
  }
  if (role == Qt::ForegroundRole) {
    // An invalid value leaves the text colour to the view's palette.
    return dimmed_ ? QVariant(QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text))
                   : QVariant();
  }
  if (role != Qt::DisplayRole && role != Qt::EditRole) {
    return {};
  }
  return Cell(index.column() + 1, index.row() + 1);
}

bool TStringGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole || !editable_) {
    return false;
  }
  const int col = index.column() + 1;
  const int row = index.row() + 1;
  // The old text has to be read before SetCell replaces it, since CellEdited reports both.
  const QString before = Cell(col, row);
  const QString after = value.toString();
  SetCell(col, row, after);
  if (before != after) {
    // Emitted only on this path, which the cell editors use, and after CellChanged; a direct
    // SetCell does not emit it.
    emit CellEdited(col, row, before, after);
  }
  return true;
}

QVariant TStringGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) {
    return {};
  }
  return orientation == Qt::Horizontal ? Cell(section + 1, 0) : Cell(0, section + 1);
}

Qt::ItemFlags TStringGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) {
    return Qt::NoItemFlags;
  }
  Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (editable_) {
    result |= Qt::ItemIsEditable;
  }
  return result;
}

TStringGrid::TStringGrid(bool editable, int default_col_width, QWidget* parent)
    : QTableView(parent), model_(new TStringGridModel(editable, this)) {
  setModel(model_);
  setItemDelegate(new EditorKeyDelegate(this, this));
  // Contiguous selection keeps the selected cells a rectangle, which SelectedCells relies on when
  // it returns a single QRect.
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(editable ? QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                                 QAbstractItemView::EditKeyPressed
                           : QAbstractItemView::NoEditTriggers);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setCornerButtonEnabled(false);
  setWordWrap(false);
  horizontalHeader()->setDefaultSectionSize(default_col_width);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionsClickable(false);
  verticalHeader()->setDefaultSectionSize(24);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setHighlightSections(false);
  verticalHeader()->setSectionsClickable(false);
  verticalHeader()->setMinimumWidth(32);
}

int TStringGrid::Col() const {
  const QModelIndex current = currentIndex();
  // With no current cell, the first data column stands in, and Row does the same for rows.
  return current.isValid() ? current.column() + 1 : 1;
}

int TStringGrid::Row() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.row() + 1 : 1;
}

void TStringGrid::SetCurrentCell(int col, int row) {
  const QModelIndex cell = model_->index(row - 1, col - 1);
  // A position outside the grid gives an invalid index and leaves the current cell alone.
  if (!cell.isValid()) {
    return;
  }
  selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect);
  scrollTo(cell);
}

void TStringGrid::CommitEditor() {
  if (state() != QAbstractItemView::EditingState) {
    return;
  }
  if (QWidget* editor = indexWidget(currentIndex())) {
    // The text must be committed before the editor closes, or what was typed would be dropped.
    // NoHint keeps a neighbouring cell from opening for editing.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}

void TStringGrid::SetDimmed(bool dimmed) {
  model_->SetDimmed(dimmed);
  if (!dimmed) {
    setPalette(QPalette());  // the inherited colours again
    return;
  }
  // A selected cell is drawn in the highlight colours, which the dimmed foreground does not
  // reach: they are greyed as well.
  QPalette shown = palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    shown.setColor(group, QPalette::Highlight, kDimmedHighlight);
    shown.setColor(group, QPalette::HighlightedText, kDimmedHighlightedText);
  }
  setPalette(shown);
}

void TStringGrid::FitColumnsToContents() {
  constexpr int kFittedColumns = 64;
  const int last = std::min(model_->columnCount(), kFittedColumns);
  for (int col = 0; col < last; ++col) {
    const int width = sizeHintForColumn(col);
    // Columns are only ever widened, so a width the user has enlarged is kept; those after the
    // first 64 are not measured.
    if (width > columnWidth(col)) {
      setColumnWidth(col, width);
    }
  }
}

QRect TStringGrid::SelectedCells() const {
  QRect cells;
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    // View indices start at 0 and grid coordinates at 1, hence the shift on both corners.
    cells |= QRect(QPoint(range.left() + 1, range.top() + 1),
                   QPoint(range.right() + 1, range.bottom() + 1));
  }
  // With nothing selected, the current cell is returned as a 1 x 1 block, so the result is never
  // empty.
  return cells.isEmpty() ? QRect(Col(), Row(), 1, 1) : cells;
}

void TStringGrid::MoveDown() {
  if (Row() < RowCount() - 1) {
    SetCurrentCell(Col(), Row() + 1);
  }
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
  // Enter with Ctrl, Shift or Alt fails this test and goes on to the base class.
  if (IsEnterKey(event)) {
    MoveDown();
    return;
  }
  QTableView::keyPressEvent(event);
}

bool TStringGrid::eventFilter(QObject* watched, QEvent* event) {
  // Qt sends ShortcutOverride to ask whether the focused widget wants the key for itself. Ignoring
  // it and stopping it here keeps the editor from claiming Paste, so the shortcut can fire.
  if (watched != this && event->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste) &&
      IsCellBlock(QGuiApplication::clipboard()->text())) {
    // A block of cells is not pasted into the one cell: the window's Paste takes it.
    event->ignore();
    return true;
  }
  if (watched != this && event->type() == QEvent::KeyPress) {
    // Set on every key press in an editor, so an earlier Enter that closed nothing is forgotten at
    // the next key.
    enter_closes_editor_ = IsEnterKey(static_cast<const QKeyEvent*>(event));
    if (enter_closes_editor_) {
      // The delegate commits and closes the editor; the key goes no further than that.
      return true;
    }
  }
  return QTableView::eventFilter(watched, event);
}

void TStringGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  QTableView::closeEditor(editor, hint);
  // The flag is cleared as it is read, so a later close by Escape or loss of focus does not move
  // the current cell. The move comes after the base class has closed the editor.
  if (std::exchange(enter_closes_editor_, false)) {
    MoveDown();
  }
}
