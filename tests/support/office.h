#pragma once
// Files as the office makes them: LibreOffice itself converts a table the test writes.
#include <QDir>
#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QXmlStreamReader>

namespace office {

// Converts input with soffice --headless --convert-to FILTER into outDir; returns the new file's
// path, or an empty text with why in error. profileDir keeps LibreOffice's own settings apart
// from the user's (and is reused, which makes later runs quicker).
inline QString convert(const QString &input, const QString &filter, const QString &outDir, const QString &profileDir,
                       QString *error = nullptr)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        if (error)
            *error = QStringLiteral("LibreOffice (soffice) is needed: scripts/common.sh installs it");
        return {};
    }
    QDir().mkpath(outDir);
    QProcess p;
    p.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + QFileInfo(profileDir).absoluteFilePath(),
                      QStringLiteral("--headless"), QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"), outDir,
                      input});
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        if (error)
            *error = QStringLiteral("soffice did not finish");
        return {};
    }
    const QString ext = filter.section(QLatin1Char(':'), 0, 0);
    const QString out = QDir(outDir).filePath(QFileInfo(input).completeBaseName() + QLatin1Char('.') + ext);
    if (!QFileInfo::exists(out)) {
        if (error)
            *error = QStringLiteral("soffice made no %1: %2").arg(out, QString::fromLocal8Bit(p.readAllStandardError()));
        return {};
    }
    return out;
}

// A cell as LibreOffice holds it: its type ("string", "float", "date", ...), its value
// (office:value or office:date-value) and its shown text.
struct Cell {
    QString type;
    QString value;
    QString text;
};

// The first sheet of a flat .fods file (convert(..., "fods", ...)), row by row.
inline QList<QList<Cell>> sheetCells(const QString &fods)
{
    QList<QList<Cell>> rows;
    QFile f(fods);
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    QXmlStreamReader x(&f);
    int tables = 0;
    while (!x.atEnd()) {
        if (x.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (x.qualifiedName() == QLatin1String("table:table") && ++tables > 1)
            break;
        if (x.qualifiedName() == QLatin1String("table:table-row")) {
            rows.append(QList<Cell>());
        } else if (x.qualifiedName() == QLatin1String("table:table-cell") && !rows.isEmpty()) {
            const QXmlStreamAttributes a = x.attributes();
            Cell c;
            c.type = a.value(QLatin1String("office:value-type")).toString();
            c.value = a.hasAttribute(QLatin1String("office:date-value")) ? a.value(QLatin1String("office:date-value")).toString()
                                                                         : a.value(QLatin1String("office:value")).toString();
            const int repeat = std::min(50, std::max(1, a.value(QLatin1String("table:number-columns-repeated")).toInt()));
            c.text = x.readElementText(QXmlStreamReader::IncludeChildElements).trimmed(); // the file is indented
            for (int i = 0; i < repeat; ++i)
                rows.last().append(c);
        }
    }
    // Empty rows that fill the sheet's used area are none of the table's.
    while (!rows.isEmpty() && std::all_of(rows.last().begin(), rows.last().end(), [](const Cell &c) { return c.type.isEmpty() && c.text.isEmpty(); }))
        rows.removeLast();
    return rows;
}

} // namespace office
