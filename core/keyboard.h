#pragma once
// Keyboard habits shared by every list and dialog: Tab leaves a list, the current row is
// plain to see, Enter presses the dialog's default button.
class QAbstractItemView;
class QPushButton;

namespace tlvx {

// Tab and Shift+Tab move to the next control instead of the next cell, and the current row
// gets a dark frame while the list has the focus (it stands out on white, on the alternate
// row colour and on the selection alike).
void MakeKeyboardList(QAbstractItemView *view);

// Makes the button the one Enter presses in its dialog (no other button takes over on focus).
void MakeDefaultButton(QPushButton *button);

} // namespace tlvx
