#include "core/mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Client Talvex"));
    tlvx::TFrmSMSClient1 w;
    w.FormCreate();
    w.show();
    return app.exec();
}
