// Opening the client import dialog on a file with one huge line: how long the window's thread
// is busy and how much memory the process peaks at. No database is needed.
//   QT_QPA_PLATFORM=offscreen bench_importpreview [MB of the long line, default 20] [lines after it]
#include "contacts/importops.h"
#include "contacts/mod_impclients.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

using namespace tlvx;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int mb = argc > 1 ? std::atoi(argv[1]) : 20;
    const int lines = argc > 2 ? std::atoi(argv[2]) : 100000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.txt"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        // Written in pieces, so the figure below is the dialog's own memory.
        qint64 written = 0;
        for (int i = 0; written < qint64(mb) * 1024 * 1024; ++i)
            written += f.write("field" + QByteArray::number(i) + ";");
        f.write("\r\n");
        for (int i = 0; i < lines; ++i)
            f.write("7913" + QByteArray::number(1000000 + i) + ";Иванов;Иван;01.01.1980\r\n");
    }
    TFrmImportClients dlg;
    QElapsedTimer t;
    t.start();
    dlg.openFile(path);
    const qint64 ms = t.elapsed();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("line of %d MB + %d lines: dialog set up in %lld ms, peak memory %ld MB, %d column captions\n", mb, lines,
                static_cast<long long>(ms), ru.ru_maxrss / 1024, dlg.columnBoxes[0]->count());
    return 0;
}
