#include "core/mainwindow.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Qt's own buttons and menus ("Да"/"Нет", the edit fields' menu) in Russian.
    QTranslator qtRussian;
    if (qtRussian.load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtRussian);
    QCoreApplication::setApplicationName(QStringLiteral("Client Talvex"));
    tlvx::TFrmSMSClient1 w;
    w.FormCreate();
    w.show();
    return app.exec();
}
