/*
 * A dialog for picking outgoing messages by optional criteria and running one bulk action on the
 * rows the user ticks. BtnSelectClick turns the ticked criteria into an OutgoingCriteria, has
 * OutgoingSearchQuery build the SQL, and lets the grid run it; a successful search enables the
 * action button. BtnWhatDoClick copies the IDs of the ticked rows into the shared Selection list.
 * It then either hands a status or delete operation to the TFrmProcList given to the constructor,
 * or writes the ticked rows to a Plexsend text file. Every action, and every programmatic show,
 * disables the button again, so each action needs a fresh search.
 */
#include "messages/mod_selsmsout.h"

#include "core/keyboard.h"
#include "core/dbcall.h"
#include "core/connection.h"
#include "core/mod_proclist.h"
#include "core/resultgrid.h"
#include "core/sharedlists.h"
#include "messages/outjobs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tlvx {

namespace {

const QString kNumberHint = QStringLiteral("Номер сотового обязательно в международном формате.\r\nПример: 79131234567");
const QString kDeleteQuestion = QStringLiteral("Вы уверены, что хотите удалить выбранные сообщения?");

// A null value gives an empty cell rather than the text of an invalid date; otherwise the format
// is day first, with seconds.
QString timestampText(const QVariant &v)
{
    return v.isNull() ? QString() : v.toDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// Each column reads its cell from PackedRows by database field name, looking up the field index on
// every call. The names given to the grid (for example "Nom") differ from the field names
// (NOMABON), so code that wants field values must use the field names.
QVector<CheckColumn> outgoingColumns()
{
    // The arguments are the grid name, caption, database field, width and hidden flag. Columns
    // built here pass nullptr as their last member, while stamp columns give a second lambda that
    // returns the raw QDateTime.
    auto field = [](const char *name, const QString &title, const char *f, int width, bool hidden = false) {
        const QString col = QString::fromLatin1(f);
        return CheckColumn{QString::fromLatin1(name), title, hidden, width,
                           [col](const PackedRows &rows, int r) { return rows.text(r, rows.fieldIndex(col)); }, nullptr};
    };
    auto stamp = [](const char *name, const QString &title, const char *f) {
        const QString col = QString::fromLatin1(f);
        return CheckColumn{QString::fromLatin1(name), title, false, 125,
                           [col](const PackedRows &rows, int r) { return timestampText(rows.value(r, col)); },
                           [col](const PackedRows &rows, int r) { return QVariant(rows.value(r, col).toDateTime()); }};
    };
    // The ID column compares as a number, so 9 comes before 10 instead of after it as the text
    // "10" would.
    CheckColumn id = field("ID", QStringLiteral("№"), "ID", 50);
    id.sortKey = [](const PackedRows &rows, int r) { return QVariant(rows.value(r, QStringLiteral("ID")).toLongLong()); };
    // The grid shows the code together with its word, so "1" appears as "(1) к отправке"; a code
    // outside the list shows as it stands, trimmed.
    CheckColumn status{QStringLiteral("STATUS"), QStringLiteral("Статус"), false, 100,
                       [](const PackedRows &rows, int r) {
                           return OutgoingStatusText(rows.text(r, rows.fieldIndex(QStringLiteral("STATUS"))));
                       },
                       nullptr};
    // LANG and FRMNOM are hidden but still carry TXTMSGTYPE and NOMABONFRMT, which saveTicked
    // reads for the Plexsend lines.
    return {id,
            field("Nom", QStringLiteral("Кому"), "NOMABON", 95),
            field("MSGTXT", QStringLiteral("Текст"), "TXTMSG", 165),
            stamp("DTCREATE", QStringLiteral("Создано"), "DTCREATE"),
            stamp("DTPLAN", QStringLiteral("Запланировано"), "DTPLAN"),
            field("IDRASSYLKI", QStringLiteral("Nрас."), "IDRASSYLKI", 45),
            status,
            field("LANG", QStringLiteral("Яз."), "TXTMSGTYPE", 30, true),
            field("FRMNOM", QStringLiteral("ФН"), "NOMABONFRMT", 30, true)};
}

} // namespace

// The date part is eight digits: the year, then the month and day, each padded to two digits. The
// ".txt" suffix comes from the dialog's default suffix, not from here.
QString TFrmSelSMSout::ProposedFileName(const QDate &today)
{
    return QStringLiteral("smsout") + today.toString(QStringLiteral("yyyyMMdd"));
}

TFrmSelSMSout::TFrmSelSMSout(TFrmProcList *proc, QWidget *parent)
    : QDialog(parent), m_proc(proc)
{
    setObjectName(QStringLiteral("FrmSelSMSout"));
    setWindowTitle(QStringLiteral("Групповые операции"));
    setModal(true);
    setFixedSize(800, 560);

    flgSelIDRASSYLKI = new QCheckBox(QStringLiteral("Номер рассылки:"), this);
    SelIDRASSYLKI = new QLineEdit(this);
    flgSelSTATUS = new QCheckBox(QStringLiteral("статус сообщений:"), this);
    SelSTATUS = new QComboBox(this);
    SelSTATUS->addItems(OutgoingStatusWords());
    flgSelNOM = new QCheckBox(QStringLiteral("Кому:"), this);
    SelNOM = new QLineEdit(this);
    SelNOM->setToolTip(kNumberHint);
    BtnSelect = new QPushButton(QStringLiteral("Выбрать"), this);
    MakeDefaultButton(BtnSelect);
    EnableWithTick(flgSelIDRASSYLKI, {SelIDRASSYLKI});
    EnableWithTick(flgSelSTATUS, {SelSTATUS});
    EnableWithTick(flgSelNOM, {SelNOM});

    m_model = new CheckRowsModel(QStringLiteral("Sel"), QStringLiteral("Выб"), outgoingColumns(), this);
    GridSel = new ResultGrid(m_model, this);
    GridSel->setObjectName(QStringLiteral("GridSel"));
    GridSel->markSorted(QStringLiteral("DTCREATE"), Qt::AscendingOrder);

    // The item positions must stay equal to the Action enum (0 SetStatus, 1 Delete, 2
    // SavePlexsend), because WhatDo1Change and BtnWhatDoClick switch on currentIndex.
    WhatDo1 = new QComboBox(this);
    WhatDo1->addItems({QStringLiteral("Установить статус:"), QStringLiteral("Удалить"),
                       QStringLiteral("Сохранить в формате Plexsend")});
    // No action is chosen at first: the box shows its first item's text as a prompt.
    WhatDo1->setPlaceholderText(QStringLiteral("Установить статус:"));
    // With index -1, BtnWhatDoClick falls through to its default branch and does nothing except
    // disable the button.
    WhatDo1->setCurrentIndex(-1);
    SetSTATUS = new QComboBox(this);
    SetSTATUS->addItems(OutgoingStatusWords());
    BtnWhatDo = new QPushButton(QStringLiteral("Сделать это"), this);
    BtnClose = new QPushButton(QStringLiteral("Закрыть"), this);

    // This one dialog object is reused for every save; saveTicked sets its title, suffix and
    // proposed name again each time.
    SaveDlg1 = new QFileDialog(this);
    SaveDlg1->setObjectName(QStringLiteral("SaveDlg1"));
    SaveDlg1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDlg1->setFileMode(QFileDialog::AnyFile);
    SaveDlg1->setNameFilter(QStringLiteral("текстовые файлы (*.txt)"));
    SaveDlg1->setOption(QFileDialog::DontUseNativeDialog);

    auto *crit = new QGridLayout;
    crit->addWidget(flgSelIDRASSYLKI, 0, 0);
    crit->addWidget(SelIDRASSYLKI, 0, 1);
    crit->addWidget(flgSelSTATUS, 0, 2);
    crit->addWidget(SelSTATUS, 0, 3);
    crit->addWidget(flgSelNOM, 1, 0);
    crit->addWidget(SelNOM, 1, 1);
    crit->addWidget(BtnSelect, 1, 3, Qt::AlignRight);
    crit->setColumnStretch(1, 1);
    crit->setColumnStretch(3, 1);

    auto *actions = new QHBoxLayout;
    actions->addWidget(WhatDo1);
    actions->addWidget(SetSTATUS);
    actions->addStretch(1);
    actions->addWidget(BtnWhatDo);
    actions->addWidget(BtnClose);

    auto *lay = new QVBoxLayout(this);
    lay->addWidget(BoldHeading(QStringLiteral("Задайте критерии выбора:"), this));
    lay->addLayout(crit);
    lay->addWidget(GridSel, 1);
    lay->addWidget(BoldHeading(QStringLiteral("Действия над выбранными:"), this));
    lay->addLayout(actions);

    connect(BtnSelect, &QPushButton::clicked, this, Guarded(this, &TFrmSelSMSout::BtnSelectClick));
    connect(WhatDo1, &QComboBox::currentIndexChanged, this, Guarded(this, &TFrmSelSMSout::WhatDo1Change));
    connect(BtnWhatDo, &QPushButton::clicked, this, Guarded(this, &TFrmSelSMSout::BtnWhatDoClick));
    connect(BtnClose, &QPushButton::clicked, this, Guarded(this, &QDialog::reject));
}

// Spontaneous shows come from the window system, for example when the window is restored from
// minimized. Those keep the search and the button state; only shows made by the program reset them
// through FormShow.
void TFrmSelSMSout::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

// Disabling the action button here means rows left over from an earlier opening cannot be acted on
// until a new search succeeds.
void TFrmSelSMSout::FormShow()
{
    BtnWhatDo->setEnabled(false);
    ApplyTick(flgSelIDRASSYLKI, {SelIDRASSYLKI});
    ApplyTick(flgSelSTATUS, {SelSTATUS});
    ApplyTick(flgSelNOM, {SelNOM});
}

// The status box is visible only for SetStatus (index 0); index -1 and the other actions hide it.
void TFrmSelSMSout::WhatDo1Change() { SetSTATUS->setVisible(WhatDo1->currentIndex() == SetStatus); }

// Criteria whose box is unticked are passed with their flag false; OutgoingSearchQuery skips
// those, and also skips ticked ones left empty. With nothing left, every row of SMSOUTUSER is
// fetched.
void TFrmSelSMSout::BtnSelectClick()
{
    OutgoingCriteria c;
    c.byMailing = flgSelIDRASSYLKI->isChecked();
    c.mailing = SelIDRASSYLKI->text();
    c.byStatus = flgSelSTATUS->isChecked();
    c.statusWord = SelSTATUS->currentText();
    c.byNumber = flgSelNOM->isChecked();
    c.numberPattern = SelNOM->text();
    ListQuery q;
    QString error;
    // The only refusal is a mailing number that is not a whole number, so focus goes back to that
    // field.
    if (!OutgoingSearchQuery(c, q, error)) {
        QMessageBox::warning(this, QStringLiteral("Внимание"), error);
        SelIDRASSYLKI->setFocus();
        return;
    }
    if (GridSel->search(q, QStringLiteral("Выбираем сообщения...")))
        BtnWhatDo->setEnabled(true);
}

// sources are the model's source row indices of the ticked rows, and the lines are written in that
// order. Cancelling, or accepting with no file, writes nothing and shows no message.
void TFrmSelSMSout::saveTicked(const QList<int> &sources)
{
    SaveDlg1->setWindowTitle(QStringLiteral("Задайте имя файла"));
    SaveDlg1->setDefaultSuffix(QStringLiteral("txt"));
    SaveDlg1->selectFile(ProposedFileName(QDate::currentDate()));
    if (SaveDlg1->exec() != QDialog::Accepted || SaveDlg1->selectedFiles().isEmpty())
        return;
    // Field indices are looked up once here rather than for every row.
    const PackedRows &rows = m_model->rows();
    const int nom = rows.fieldIndex(QStringLiteral("NOMABON"));
    const int frm = rows.fieldIndex(QStringLiteral("NOMABONFRMT"));
    const int type = rows.fieldIndex(QStringLiteral("TXTMSGTYPE"));
    const int txt = rows.fieldIndex(QStringLiteral("TXTMSG"));
    QList<PlexsendLine> lines;
    lines.reserve(sources.size());
    for (int src : sources)
        lines << PlexsendLine{rows.text(src, nom), rows.text(src, frm), rows.text(src, type), rows.text(src, txt)};
    QString error;
    // If writing fails, the lines written before the failure stay in the file; only the error text
    // is shown.
    if (!WritePlexsendFile(SaveDlg1->selectedFiles().first(), lines, error))
        QMessageBox::critical(this, QStringLiteral("Ошибка"), error);
}

// The Selection list is shared, so it is cleared first: IDs left from an earlier action must not
// be carried into this one.
void TFrmSelSMSout::BtnWhatDoClick()
{
    SharedListOwner owner(SharedList::Selection);
    QStringList &selection = owner.list();
    selection.clear();
    const QList<int> ticked = m_model->tickedSources();
    const int idColumn = m_model->rows().fieldIndex(QStringLiteral("ID"));
    for (int src : ticked)
        AddTrimmedEntry(selection, m_model->rows().text(src, idColumn));

    switch (WhatDo1->currentIndex()) {
    case SetStatus:
        // An empty selection runs nothing, but the button is still disabled below.
        if (!selection.isEmpty()) {
            // The status word becomes its code, so choosing "ошибка" passes "9" as the status
            // argument.
            m_proc->StatusArg = OutgoingStatusCode(SetSTATUS->currentText());
            m_proc->OperationCode = batch_code::SetOutgoingStatus;
            m_proc->exec();
            // Clearing after the run keeps these IDs out of whatever uses the shared list next.
            selection.clear();
        }
        break;
    case Delete:
        // No is the default button, so pressing Enter in the question does not delete anything.
        if (!selection.isEmpty()
            && QMessageBox::question(this, QStringLiteral("Подтверждение"), kDeleteQuestion,
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                   == QMessageBox::Yes) {
            m_proc->OperationCode = batch_code::DeleteOutgoing;
            m_proc->exec();
            selection.clear();
        }
        break;
    case SavePlexsend:
        // The ID list only decides whether anything is saved; the lines come from the ticked
        // source rows themselves.
        if (!selection.isEmpty())
            saveTicked(ticked);
        selection.clear();
        break;
    default:
        break;
    }
    // A further action needs a new selection.
    BtnWhatDo->setEnabled(false);
}

} // namespace tlvx
