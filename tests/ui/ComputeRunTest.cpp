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
  IntervalMatrix pseudo;
  QStringList result_cells;
  QString matrix_width, pseudo_width, accuracy, inner;

  bool operator==(const WindowState& other) const {
    if (pseudo.RowSize() != other.pseudo.RowSize() || pseudo.ColSize() != other.pseudo.ColSize()) {
      return false;
    }
    for (int i = 0; i < pseudo.RowSize(); ++i) {
      if (std::memcmp(pseudo.Row(i), other.pseudo.Row(i), sizeof(Interval) * pseudo.ColSize()) !=
          0) {
        return false;
      }
    }
    return result_cells == other.result_cells && pseudo_width == other.pseudo_width &&
           accuracy == other.accuracy && inner == other.inner;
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
  TMainForm& Form() { return *fixture_.form; }

  // A 6 x 6 interval matrix from the generator, in interval mode.
  void EnterMatrix() {
    Form().IsIntervalCBox->click();
    WindowFixture::PasteInto(Form().RowCntEdit, "6");
    WindowFixture::PasteInto(Form().ColCntEdit, "6");
    velstrand::RestartRandomGenerator();
    IntervalMatrix a;
    velstrand::FillRandom(a, 6, 6, -10, 10, 0.01);
    for (int i = 1; i <= 6; ++i) {
      for (int j = 1; j <= 6; ++j) {
        Form().MatrixGrid->SetCell(2 * j - 1, i, Text(a.At(i - 1, j - 1).LBound));
        Form().MatrixGrid->SetCell(2 * j, i, Text(a.At(i - 1, j - 1).UBound));
      }
    }
  }
  void StartBisection(int depth) {
    Form().WithBisectCBox->setChecked(true);
    WindowFixture::PasteInto(Form().MaxDepthCntEdit, QString::number(depth));
    QTest::mouseClick(Form().Button2, Qt::LeftButton);
    QVERIFY(Form().IsComputing());
  }
  WindowState State() {
    WindowState state{Form().StoredPseudoMatrix(),  {},
                      Form().MatrixWidEdit->text(), Form().PseudoWidEdit->text(),
                      Form().AccuracyEdit->text(),  Form().InnerLabel->text()};
    for (int k = 1; k <= 6; ++k) {
      for (int l = 1; l <= 6; ++l) state.result_cells << Form().PseudoMatrixGrid->Cell(l, k);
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
  Form().InnerCBox->setChecked(true);
  QTest::mouseClick(Form().Button2, Qt::LeftButton);  // a plain result to keep
  fixture_.WaitForComputation();
  const WindowState before = State();
  QVERIFY(!before.accuracy.isEmpty());
  QVERIFY(!before.inner.isEmpty());

  // A wider input, so that the width field changes as soon as Compute starts.
  Form().MatrixGrid->SetCell(2, 1, Text(Form().MatrixGrid->Cell(2, 1).toDouble() + 1));
  StartBisection(20);
  QVERIFY(Form().MatrixWidEdit->text() != before.matrix_width);
  QCOMPARE(Form().StatusText(), QString("Computation in progress..."));
  if (late) {
    QTRY_VERIFY_WITH_TIMEOUT(Form().ProgressBar->value() >= 20, 60000);
    QVERIFY(Form().ProgressBar->text().contains(
        QRegularExpression(" of 1048576 leaves, about [0-9]+ (s|min) left$")));
  }
  QSignalSpy finished(fixture_.form.get(), &TMainForm::ComputationFinished);
  if (escape) {
    // Where the focus is: a key that no control takes goes up to the window.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus != nullptr ? focus : fixture_.form.get(), Qt::Key_Escape);
  } else {
    QTest::mouseClick(Form().CancelButton, Qt::LeftButton);
  }
  QVERIFY(finished.wait(10000));

  QVERIFY(!Form().IsComputing());
  QVERIFY(State() == before);
  QCOMPARE(Form().StatusText(), QString("Computation cancelled"));
  // The result kept belongs to the earlier matrix, the width to the one shown.
  QVERIFY(Form().IsResultStale());
  QVERIFY(!Form().IsMatrixWidthStale());
  QVERIFY(Form().MatrixWidEdit->text() != before.matrix_width);
  QCOMPARE(fixture_.errors, QStringList());
  QVERIFY(Form().ACalcPseudo->isEnabled());
  QVERIFY(Form().MatrixGrid->isEnabled());
  QVERIFY(Form().ProgressBar->isHidden());
  QVERIFY(Form().CancelButton->isHidden());
}

void ComputeRunTest::WindowAnswersWhileComputing() {
  EnterMatrix();
  StartBisection(20);
  // What would change the computation is disabled; the rest answers.
  QVERIFY(!Form().ACalcPseudo->isEnabled());
  QVERIFY(!Form().Button4->isEnabled());
  QVERIFY(!Form().MatrixGrid->isEnabled());
  QVERIFY(!Form().MaxDepthCntEdit->isEnabled());
  QVERIFY(!Form().IntersectTranspCBox->isEnabled());
  QVERIFY(Form().Button1->isEnabled());
  QVERIFY(Form().CancelButton->isVisible());

  WindowFixture::TypeIntoCell(Form().BGrid, 1, 1, "2.5");
  QCOMPARE(Form().BGrid->Cell(1, 1), QString("2.5"));
  // Esc in a cell editor closes the editor and leaves the computation running.
  Form().BGrid->SetCurrentCell(1, 2);
  QTest::keyClicks(Form().BGrid, "7");
  QWidget* editor = QApplication::focusWidget();
  QVERIFY(editor != nullptr && editor != Form().BGrid);
  QTest::keyClick(editor, Qt::Key_Escape);
  QCoreApplication::processEvents();
  QCOMPARE(Form().BGrid->Cell(1, 2), QString());
  QVERIFY(Form().IsComputing());
  QVERIFY(Form().CancelButton->isEnabled());
  QTRY_VERIFY_WITH_TIMEOUT(Form().ProgressBar->text().contains(QRegularExpression(
                               " of 1048576 leaves, about [0-9]+ (s|min) left$")),
                           10000);
  QVERIFY(Form().IsComputing());

  Form().CancelComputation();
  fixture_.WaitForComputation();
  QCOMPARE(Form().StatusText(), QString("Computation cancelled"));
}

void ComputeRunTest::ClosingCancelsTheComputation() {
  EnterMatrix();
  StartBisection(24);
  QTRY_VERIFY_WITH_TIMEOUT(Form().ProgressBar->value() > 0, 60000);
  QSignalSpy finished(fixture_.form.get(), &TMainForm::ComputationFinished);
  QVERIFY(Form().close());
  QVERIFY(!Form().IsComputing());
  QTest::qWait(50);  // the computation's last word arrives and is discarded
  QCOMPARE(finished.count(), 0);
  QCOMPARE(fixture_.errors, QStringList());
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
  Form().LongComputationSeconds = 0;
  Form().MethodCBox->setCurrentText(method);
  if (depth > 0) {
    Form().WithBisectCBox->setChecked(true);
    WindowFixture::PasteInto(Form().MaxDepthCntEdit, QString::number(depth));
  }
  fixture_.answer = answer;
  QTest::mouseClick(Form().Button2, Qt::LeftButton);
  QCOMPARE(fixture_.questions.size(), asked ? 1 : 0);
  if (asked) {
    QVERIFY2(fixture_.questions.front().startsWith("This computation may take about "),
             qPrintable(fixture_.questions.front()));
  }
  QCOMPARE(Form().IsComputing() || !Form().PseudoMatrixGrid->Cell(1, 1).isEmpty(),
           !asked || answer);
  fixture_.WaitForComputation();
  QVERIFY2(fixture_.errors.isEmpty(), qPrintable(fixture_.errors.join('\n')));
  if (asked && !answer) {
    QCOMPARE(Form().StatusText(), QString("Computation not started"));
    QVERIFY(Form().PseudoMatrixGrid->Cell(1, 1).isEmpty());
    QCOMPARE(Form().StoredInputMatrix().RowSize(), 0);
  } else {
    QVERIFY(!Form().PseudoMatrixGrid->Cell(1, 1).isEmpty());
  }
}

QTEST_MAIN(ComputeRunTest)
#include "ComputeRunTest.moc"
