#pragma once
// Placement and size rules that hold under any window manager, for every window of the program:
// - a dialog opens centred on its main window each time, also when it is reused (a reused
//   window re-shown at its old place drifted down by the title bar's height under X11);
// - a message box is wide enough for its title and the manager's buttons (a short text gave a
//   box whose title the manager cut: "Предуп…дение").
class QCoreApplication;
class QWidget;

namespace tlvx {

void InstallWindowFit(QCoreApplication *app);
// The smallest width a message box gets for its title.
int MessageBoxWidthForTitle(const QWidget *box);

} // namespace tlvx
