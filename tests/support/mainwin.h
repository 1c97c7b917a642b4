#pragma once
// The assembled main window as the GUI tests open it: on the settings file of a folder, started
// without message boxes (a failed start leaves it on its settings tab, as the program does).
#include "app/mainwindow.h"

#include <memory>

namespace testenv {

inline std::unique_ptr<tlvx::MainWindow> openMainWindow(const QString &folder, bool quiet = true)
{
    auto w = std::make_unique<tlvx::MainWindow>(folder);
    w->setQuietStart(quiet);
    w->FormCreate();
    return w;
}

} // namespace testenv
