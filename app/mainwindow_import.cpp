// The main window's entry to the client import.
#include "app/mainwindow.h"

#include "contacts/groupops.h"
#include "contacts/mod_impclients.h"
#include "core/checklistcombo.h"
#include "core/dbcall.h"

#include <QFileDialog>
#include <QFileInfo>

namespace tlvx {

// The dialog is made on the first call, with the main window as its parent, and later calls return
// the same object.
TFrmImportClients *MainWindow::importClients()
{
    if (!FrmImportClients)
        FrmImportClients = new TFrmImportClients(this);
    return FrmImportClients;
}

void MainWindow::XPBarClientsPanelItems2Click()
{
    // When CheckMainConnection reports false, the file dialog is never shown.
    if (!CheckMainConnection())
        return;
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Выберите файл для импорта списка клиентов"), QString(),
        QStringLiteral("Списки клиентов (*.txt *.csv *.xlsx *.ods *.vcf);;Текстовые файлы (*.txt);;csv-файлы (*.csv);;"
                       "Таблицы (*.xlsx *.ods);;Контакты vCard (*.vcf);;Все файлы (*)"));
    // A cancelled file dialog returns an empty path, which ImportClientsFromFile turns away.
    ImportClientsFromFile(path);
}

void MainWindow::ImportClientsFromFile(const QString &path)
{
    // An empty or vanished path returns before the dialog is even created.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    TFrmImportClients *dlg = importClients();
    // The absolute form gives the dialog a full path even when a caller passes a relative one.
    dlg->openFile(QFileInfo(path).absoluteFilePath());
    QStringList groups;
    try {
        RunDbCall(this, [&] { LoadGroupList(MainSettings, groups); });
    } catch (const std::exception &) {
        groups.clear(); // given up: the dialog offers no group and refuses to load
    }
    // Always set before exec; after a failed read this is an empty list.
    dlg->ClientGroupRel->setItems(groups);
    dlg->exec();
}

} // namespace tlvx
