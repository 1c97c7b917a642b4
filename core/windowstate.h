#pragma once
// The main window's size and its splitters' positions, kept between runs in a small file beside
// the settings file in use (WindowStateFile; the settings file itself holds only what the
// connection needs).
#include <QSize>
#include <QString>

class QMainWindow;

namespace tlvx {

// The smallest window at which no caption, field or column is cut.
inline constexpr QSize kMinimumWindowSize(1090, 640);
// Puts back the size and every named splitter's position; a missing or broken file changes nothing.
void RestoreWindowState(QMainWindow *window, const QString &file);
// Writes them for the next run; does nothing for a window that is not on screen. A file that
// cannot be written is noted in the log.
void SaveWindowState(QMainWindow *window, const QString &file);

} // namespace tlvx
