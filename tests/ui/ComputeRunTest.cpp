// Tests of Compute on its own thread: progress, cancel (button, Esc, closing), a window that
// answers meanwhile.
#include <QProgressBar>
#include <QRegularExpression>
#include <QTest>

#include <cstring>

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/RandomGenerator.h>
#include "WindowFixture.h"

using velstrand::Interval;
using velstrand::IntervalMatrix;

namespace {

QString Text(double v) {
  return velstrand::FloatToStr(v, velstrand::TextRounding::Nearest);
}

// Everything of the result that a Compute may change and a cancelled one must leave as it
// was. The width of A is the one of the matrix read, which is the one shown.
struct WindowState {
  IntervalMatrix Pseudo;
  QStringList ResultCells;
  QString MatrixWidth, PseudoWidth, Accuracy, Inner;

  bool operator==(const WindowState& other) const {
    if (Pseudo.RowSize() != other.Pseudo.RowSize() || Pseudo.ColSize() != other.Pseudo.ColSize()) {
      return false;
    }
    for (int i = 0; i < Pseudo.RowSize(); ++i) {
      if (std::memcmp(Pseudo.Row(i), other.Pseudo.Row(i), sizeof(Interval) * Pseudo.ColSize()) !=
          0) {
        return false;
      }
    }
    return ResultCells == other.ResultCells && PseudoWidth == other.PseudoWidth &&
           Accuracy == other.Accuracy && Inner == other.Inner;
  }
};

}  // namespace

class ComputeRunTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  void init() { fixture_.Open(); }
  void cleanup() { fixture_.Close(); }

  void CancelLeavesTheWindowAsBefore_data();
  void CancelLeavesTheWindowAsBefore();
  void WindowAnswersWhileComputing();
  void ClosingCancelsTheComputation();
  void LongComputationAsksFirst_data();
  void LongComputationAsksFirst();

 private:
  TMainForm& form() { return *fixture_.Form; }

  // A 6 x 6 interval matrix from the generator, in interval mode.
  void EnterMatrix() {
    form().IsIntervalCBox->click();
    WindowFixture::PasteInto(form().RowCntEdit, "6");
    WindowFixture::PasteInto(form().ColCntEdit, "6");
    velstrand::RestartRandomGenerator();
    IntervalMatrix a;
    velstrand::FillRandom(a, 6, 6, -10, 10, 0.01);
    for (int i = 1; i <= 6; ++i) {
      for (int j = 1; j <= 6; ++j) {
        form().MatrixGrid->SetCell(2 * j - 1, i, Text(a.At(i - 1, j - 1).LBound));
        form().MatrixGrid->SetCell(2 * j, i, Text(a.At(i - 1, j - 1).UBound));
      }
    }
  }
  void StartBisection(int depth) {
    form().WithBisectCBox->setChecked(true);
    WindowFixture::PasteInto(form().MaxDepthCntEdit, QString::number(depth));
    QTest::mouseClick(form().Button2, Qt::LeftButton);
    QVERIFY(form().IsComputing());
  }
  WindowState State() {
    WindowState state{form().StoredPseudoMatrix(),  {},
                      form().MatrixWidEdit->text(), form().PseudoWidEdit->text(),
                      form().AccuracyEdit->text(),  form().InnerLabel->text()};
    for (int k = 1; k <= 6; ++k) {
      for (int l = 1; l <= 6; ++l) state.ResultCells << form().PseudoMatrixGrid->Cell(l, k);
    }
    return state;
  }

  WindowFixture fixture_;
};

void ComputeRunTest::CancelLeavesTheWindowAsBefore_data() {
  QTest::addColumn<bool>("late");
  QTest::addColumn<bool>("escape");
  QTest::newRow("early, Cancel button") << false << false;
  QTest::newRow("early, Esc") << false << true;
  QTest::newRow("late, Cancel button") << true << false;
  QTest::newRow("late, Esc") << true << true;
}

void ComputeRunTest::CancelLeavesTheWindowAsBefore() {
  QFETCH(bool, late);
  QFETCH(bool, escape);
  EnterMatrix();
  form().InnerCBox->setChecked(true);
  QTest::mouseClick(form().Button2, Qt::LeftButton);  // a plain result to keep
  fixture_.WaitForComputation();
  const WindowState before = State();
  QVERIFY(!before.Accuracy.isEmpty());
  QVERIFY(!before.Inner.isEmpty());

  // A wider input, so that the width field changes as soon as Compute starts.
  form().MatrixGrid->SetCell(2, 1, Text(form().MatrixGrid->Cell(2, 1).toDouble() + 1));
  StartBisection(20);
  QVERIFY(form().MatrixWidEdit->text() != before.MatrixWidth);
  QCOMPARE(form().StatusText(), QString("Computation in progress..."));
  if (late) {
    QTRY_VERIFY_WITH_TIMEOUT(form().ProgressBar->value() >= 20, 60000);
    QVERIFY(form().ProgressBar->text().contains(
        QRegularExpression(" of 1048576 leaves, about [0-9]+ (s|min) left$")));
  }
  QSignalSpy finished(fixture_.Form.get(), &TMainForm::computationFinished);
  if (escape) {
    // Where the focus is: a key that no control takes goes up to the window.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus != nullptr ? focus : fixture_.Form.get(), Qt::Key_Escape);
  } else {
    QTest::mouseClick(form().CancelButton, Qt::LeftButton);
  }
  QVERIFY(finished.wait(10000));

  QVERIFY(!form().IsComputing());
  QVERIFY(State() == before);
  QCOMPARE(form().StatusText(), QString("Computation cancelled"));
  // The result kept belongs to the earlier matrix, the width to the one shown.
  QVERIFY(form().IsResultStale());
  QVERIFY(!form().IsMatrixWidthStale());
  QVERIFY(form().MatrixWidEdit->text() != before.MatrixWidth);
  QCOMPARE(fixture_.Errors, QStringList());
  QVERIFY(form().ACalcPseudo->isEnabled());
  QVERIFY(form().MatrixGrid->isEnabled());
  QVERIFY(form().ProgressBar->isHidden());
  QVERIFY(form().CancelButton->isHidden());
}

void ComputeRunTest::WindowAnswersWhileComputing() {
  EnterMatrix();
  StartBisection(20);
  // What would change the computation is disabled; the rest answers.
  QVERIFY(!form().ACalcPseudo->isEnabled());
  QVERIFY(!form().Button4->isEnabled());
  QVERIFY(!form().MatrixGrid->isEnabled());
  QVERIFY(!form().MaxDepthCntEdit->isEnabled());
  QVERIFY(!form().IntersectTranspCBox->isEnabled());
  QVERIFY(form().Button1->isEnabled());
  QVERIFY(form().CancelButton->isVisible());

  WindowFixture::TypeIntoCell(form().BGrid, 1, 1, "2.5");
  QCOMPARE(form().BGrid->Cell(1, 1), QString("2.5"));
  // Esc in a cell editor closes the editor and leaves the computation running.
  form().BGrid->SetCurrentCell(1, 2);
  QTest::keyClicks(form().BGrid, "7");
  QWidget* editor = QApplication::focusWidget();
  QVERIFY(editor != nullptr && editor != form().BGrid);
  QTest::keyClick(editor, Qt::Key_Escape);
  QCoreApplication::processEvents();
  QCOMPARE(form().BGrid->Cell(1, 2), QString());
  QVERIFY(form().IsComputing());
  QVERIFY(form().CancelButton->isEnabled());
  QTRY_VERIFY_WITH_TIMEOUT(form().ProgressBar->text().contains(QRegularExpression(
                               " of 1048576 leaves, about [0-9]+ (s|min) left$")),
                           10000);
  QVERIFY(form().IsComputing());

  form().CancelComputation();
  fixture_.WaitForComputation();
  QCOMPARE(form().StatusText(), QString("Computation cancelled"));
}

void ComputeRunTest::ClosingCancelsTheComputation() {
  EnterMatrix();
  StartBisection(24);
  QTRY_VERIFY_WITH_TIMEOUT(form().ProgressBar->value() > 0, 60000);
  QSignalSpy finished(fixture_.Form.get(), &TMainForm::computationFinished);
  QVERIFY(form().close());
  QVERIFY(!form().IsComputing());
  QTest::qWait(50);  // the computation's last word arrives and is discarded
  QCOMPARE(finished.count(), 0);
  QCOMPARE(fixture_.Errors, QStringList());
}

// A hull or a deep bisection says how long it may take and starts only when the user agrees;
// the others start at once. (The threshold is 0 here, so that any estimate asks.)
void ComputeRunTest::LongComputationAsksFirst_data() {
  QTest::addColumn<QString>("method");
  QTest::addColumn<int>("depth");  // 0: no bisection
  QTest::addColumn<bool>("answer");
  QTest::addColumn<bool>("asked");
  QTest::newRow("hull, No") << "Hull" << 0 << false << true;
  QTest::newRow("hull, Yes") << "Hull" << 0 << true << true;
  QTest::newRow("bisection to depth 8, No") << "Greville" << 8 << false << true;
  QTest::newRow("bisection to depth 5") << "Greville" << 5 << true << false;
  QTest::newRow("augmented") << "Augmented" << 0 << true << false;
}

void ComputeRunTest::LongComputationAsksFirst() {
  QFETCH(QString, method);
  QFETCH(int, depth);
  QFETCH(bool, answer);
  QFETCH(bool, asked);
  EnterMatrix();
  form().LongComputationSeconds = 0;
  form().MethodCBox->setCurrentText(method);
  if (depth > 0) {
    form().WithBisectCBox->setChecked(true);
    WindowFixture::PasteInto(form().MaxDepthCntEdit, QString::number(depth));
  }
  fixture_.Answer = answer;
  QTest::mouseClick(form().Button2, Qt::LeftButton);
  QCOMPARE(fixture_.Questions.size(), asked ? 1 : 0);
  if (asked) {
    QVERIFY2(fixture_.Questions.front().startsWith("This computation may take about "),
             qPrintable(fixture_.Questions.front()));
  }
  QCOMPARE(form().IsComputing() || !form().PseudoMatrixGrid->Cell(1, 1).isEmpty(),
           !asked || answer);
  fixture_.WaitForComputation();
  QVERIFY2(fixture_.Errors.isEmpty(), qPrintable(fixture_.Errors.join('\n')));
  if (asked && !answer) {
    QCOMPARE(form().StatusText(), QString("Computation not started"));
    QVERIFY(form().PseudoMatrixGrid->Cell(1, 1).isEmpty());
    QCOMPARE(form().StoredInputMatrix().RowSize(), 0);
  } else {
    QVERIFY(!form().PseudoMatrixGrid->Cell(1, 1).isEmpty());
  }
}

QTEST_MAIN(ComputeRunTest)
#include "ComputeRunTest.moc"
