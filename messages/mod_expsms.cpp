/*
 * Modal dialog that writes the sent or the received messages of a chosen period to a CSV or XLSX
 * file. The user's pick of list, period and file goes to ExportMessagesCsv or ExportMessagesXlsx
 * inside RunDbCall, which shows a wait text. Its outcome, or an aborted call, is reported in a
 * message box. exec sets the period to the last 24 hours every time the dialog is shown.
 * ExportDialogOf keeps one dialog per window, found by the object name that the constructor sets.
 */
#include "messages/mod_expsms.h"

#include "core/keyboard.h"
#include "core/datetimeguard.h"
#include "core/dbcall.h"
#include "core/settings.h"
#include "messages/csvexport.h"
#include "messages/xlsxexport.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tlvx {

TFrmExpSms::TFrmExpSms(QWidget *parent)
    : QDialog(parent)
{
    // ExportDialogOf finds the dialog again by this exact name.
    setObjectName(QStringLiteral("FrmExpSms"));
    setWindowTitle(QStringLiteral("Экспорт смс"));
    setModal(true);

    whatExp = new QComboBox(this);
    whatExp->setObjectName(QStringLiteral("whatExp"));
    whatExp->addItems({QStringLiteral("Отправленные"), QStringLiteral("Полученные")});
    DTbegin = new DateTimeGuard(this);
    DTbegin->setObjectName(QStringLiteral("DTbegin"));
    DTbegin->setSilent(true);
    DTend = new DateTimeGuard(this);
    DTend->setObjectName(QStringLiteral("DTend"));
    DTend->setSilent(true);
    BtnSaveSMS = new QPushButton(QStringLiteral("Сохранить"), this);
    BtnSaveSMS->setObjectName(QStringLiteral("BtnSaveSMS"));
    BtnSaveXlsx = new QPushButton(QStringLiteral("Сохранить как .xlsx"), this);
    BtnSaveXlsx->setObjectName(QStringLiteral("BtnSaveXlsx"));
    BtnSaveXlsx->setToolTip(QStringLiteral("Книга для таблиц: даты - датами, числа - числами"));
    BtnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    // Enter saves as CSV. With autoDefault off, the other two buttons do not become the default
    // while they have focus.
    MakeDefaultButton(BtnSaveSMS);
    BtnSaveXlsx->setAutoDefault(false);
    BtnClose->setAutoDefault(false);

    SaveDialogCSV = new QFileDialog(this);
    SaveDialogCSV->setObjectName(QStringLiteral("SaveDialogCSV"));
    SaveDialogCSV->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialogCSV->setNameFilter(QStringLiteral("csv (*.csv)"));
    SaveDialogCSV->setDefaultSuffix(QStringLiteral("csv"));
    // Both file choosers are function members and are called only through saveAs. Either one
    // returns an empty string when the user cancels.
    chooseFile = [this](const QString &proposed) {
        SaveDialogCSV->setWindowTitle(QStringLiteral("Задайте имя файла для сохранения смс"));
        // The proposed name gets the extension here. The dialog's default suffix also adds ".csv"
        // when the user types a name without one.
        SaveDialogCSV->selectFile(proposed + QStringLiteral(".csv"));
        // A cancel and an accepted dialog with no selected file both give an empty path.
        if (SaveDialogCSV->exec() != QDialog::Accepted || SaveDialogCSV->selectedFiles().isEmpty())
            return QString();
        return SaveDialogCSV->selectedFiles().first();
    };
    chooseXlsxFile = [this](const QString &proposed) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Задайте имя файла для сохранения смс"),
                                            proposed + QStringLiteral(".xlsx"), QStringLiteral("xlsx (*.xlsx)"));
    };

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Что выгружаем:"), this), 0, 0);
    grid->addWidget(whatExp, 0, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("С"), this), 1, 0);
    grid->addWidget(DTbegin, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("по"), this), 1, 2);
    grid->addWidget(DTend, 1, 3);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnSaveSMS);
    buttons->addWidget(BtnSaveXlsx);
    buttons->addWidget(BtnClose);
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(grid);
    outer->addLayout(buttons);
    // The dialog's size is fixed at its size hint, but never smaller than 420 by 120.
    setFixedSize(sizeHint().expandedTo(QSize(420, 120)));

    connect(BtnSaveSMS, &QPushButton::clicked, this, Guarded(this, &TFrmExpSms::BtnSaveSMSClick));
    connect(BtnSaveXlsx, &QPushButton::clicked, this, Guarded(this, &TFrmExpSms::BtnSaveXlsxClick));
    // Close accepts the dialog; nothing is written.
    connect(BtnClose, &QPushButton::clicked, this, Guarded(this, &QDialog::accept));
}

int TFrmExpSms::exec()
{
    const QDateTime now = QDateTime::currentDateTime();
    // 24 * 3600 = 86400 seconds, so the period runs from this moment one day ago to now.
    DTbegin->setValue(now.addSecs(-24 * 3600));
    DTend->setValue(now);
    return QDialog::exec();
}

void TFrmExpSms::BtnSaveSMSClick() { saveAs(false); }

void TFrmExpSms::BtnSaveXlsxClick() { saveAs(true); }

void TFrmExpSms::saveAs(bool xlsx)
{
    // A date typed and confirmed by Enter counts as one left by Tab.
    DTbegin->commit();
    DTend->commit();
    // Index 1 means received; any other index, including -1 with nothing chosen, means sent.
    const auto kind = whatExp->currentIndex() == 1 ? CsvExportKind::Received : CsvExportKind::Sent;
    // The proposed name depends on the list and today's date. An empty path means the user
    // cancelled, and nothing is exported.
    const QString path = (xlsx ? chooseXlsxFile : chooseFile)(ProposedCsvName(kind, QDate::currentDate()));
    if (path.isEmpty())
        return;
    const ExportPeriod period = PeriodOfShownMinutes(DTbegin->value(), DTend->value());
    // This value is overwritten by RunDbCall; when the call aborts, the function returns before
    // reading it.
    CsvExportOutcome outcome = CsvExportOutcome::Written;
    DbCallOptions call;
    call.waitText = QStringLiteral("Выгрузка смс в файл...");
    try {
        outcome = RunDbCall(
            this,
            [&] {
                return xlsx ? ExportMessagesXlsx(MainSettings, kind, period, path)
                            : ExportMessagesCsv(MainSettings, kind, period, path);
            },
            call);
    } catch (const DbCallAborted &e) {
        QMessageBox::warning(this, QStringLiteral("Предупреждение"), e.text());
        return;
    }
    switch (outcome) {
    case CsvExportOutcome::Written:
        break;
    case CsvExportOutcome::FileError:
        // Only the file error has its own XLSX text; the connect and read failures use the CSV
        // texts for both formats.
        QMessageBox::critical(this, QStringLiteral("Ошибка"), xlsx ? xlsx_text::fileError : csv_text::fileError);
        break;
    case CsvExportOutcome::ConnectFailed:
        QMessageBox::warning(this, QStringLiteral("Предупреждение"), csv_text::connectFailed);
        break;
    case CsvExportOutcome::ReadFailed:
        QMessageBox::warning(this, QStringLiteral("Предупреждение"), csv_text::readFailed);
        break;
    }
}

} // namespace tlvx

namespace tlvx {

TFrmExpSms *ExportDialogOf(QWidget *window)
{
    // One dialog per window, made on first use and reused, so it keeps its dates.
    auto *dlg = window->findChild<TFrmExpSms *>(QStringLiteral("FrmExpSms"), Qt::FindDirectChildrenOnly);
    // The search covers only direct children by name. A new dialog is parented to the window, so
    // the next call finds and reuses it.
    return dlg ? dlg : new TFrmExpSms(window);
}

} // namespace tlvx
