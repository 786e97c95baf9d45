// MainLayout: where the controls go when the window grows, and the order of the Tab key.
#include <algorithm>
#include <initializer_list>

#include <velstrand/ui/MainUnit.h>
#include <velstrand/ui/WindowLayout.h>

// Gives the window's controls their rules for resizing and links them into one tab order.
// LayOutControls first widens check boxes that need it, then builds a handful of TAnchor values
// and hands every control to a TWindowLayout with one of them; Apply comes last, when all are
// registered. The flags treat the window as a left and a right column and an upper and a lower
// row: Move shifts a control by what that part gains, Grow stretches it by that gain. SetTabOrder
// works on the same controls but is independent of their positions.
void TMainForm::LayOutControls(QWidget* client) {
  // A check box whose text the font makes wider than its place takes the room beside it,
  // which FitFontToCaptions has made sure of.
  for (QCheckBox* box :
       {IsIntervalCBox, EpsCBox, IntersectTranspCBox, WithBisectCBox, InnerCBox, ShadeCBox}) {
    // The larger width wins, so a box is not made narrower: at 118 wide, a hint of 140 gives 140
    // and a hint of 90 leaves 118.
    box->resize(std::max(box->width(), box->sizeHint().width()), box->height());
  }

  // The four grids take the room the window gains; the controls beside them follow.
  auto* layout = new TWindowLayout(client, client->minimumSize().expandedTo(client->size()));
  // With no flag set, a control keeps its place and size.
  const TAnchor stay;
  TAnchor top_left_grid;
  top_left_grid.GrowLeft = top_left_grid.GrowUpper = true;
  TAnchor top_right_grid;
  top_right_grid.MoveLeft = top_right_grid.GrowRight = top_right_grid.GrowUpper = true;
  // The lower grids start as copies of the upper ones and swap only the vertical rule: moved down
  // by the upper row's gain, stretched by the lower row's.
  TAnchor bottom_left_grid = top_left_grid;
  bottom_left_grid.GrowUpper = false;
  bottom_left_grid.MoveUpper = bottom_left_grid.GrowLower = true;
  TAnchor bottom_right_grid = top_right_grid;
  bottom_right_grid.GrowUpper = false;
  bottom_right_grid.MoveUpper = bottom_right_grid.GrowLower = true;
  TAnchor top_right_edge;  // at the right end of the left column
  top_right_edge.MoveLeft = true;
  TAnchor top_far_right;  // at the right edge of the window
  top_far_right.MoveLeft = top_far_right.MoveRight = true;
  TAnchor middle = stay;
  middle.MoveUpper = true;
  TAnchor middle_right_edge = top_right_edge;
  middle_right_edge.MoveUpper = true;
  TAnchor middle_far_right = top_far_right;
  middle_far_right.MoveUpper = true;
  TAnchor bottom = stay;
  // Moved by the gains of both rows, these controls stay at the bottom edge.
  bottom.MoveUpper = bottom.MoveLower = true;
  TAnchor bottom_wide = bottom;
  bottom_wide.GrowLeft = true;
  TAnchor bottom_right = bottom;
  bottom_right.MoveLeft = true;
  TAnchor bottom_right_wide = bottom_right;
  bottom_right_wide.GrowRight = true;

  // The element type is written out because the pointers have different classes, from which a
  // plain braced list could not deduce one.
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
  layout->Apply();
}

void TMainForm::SetTabOrder() {
  // The count controls take part through their Editor(), the inner widget that is to receive the
  // focus.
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
  // Qt links two widgets at a time, so the list becomes overlapping pairs: rows to columns,
  // columns to the interval box, and so on. The first widget has no predecessor and only starts
  // the chain.
  for (QWidget* control : order) {
    if (previous != nullptr) {
      setTabOrder(previous, control);
    }
    previous = control;
  }
}
