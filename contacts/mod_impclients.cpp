/*
 * Builds the client import dialog and drives it in two steps. openFile resets the common
 * parameters, clears every row's tick and calls readPreview, which reads a bounded preview of the
 * file and fills the first lines, the column table and each row's column list, ticking the rows
 * that a header names. Each of the ten mapping rows pairs a file column box with a default input,
 * and applyRowState greys out whichever of the two the row's tick does not use.
 * BtnLoadClientsClick gathers the rows and common parameters into ImportOptions and runs
 * ImportClients through RunDbCall with throttled progress. It then reports the summary or the
 * error, using the separator and line total kept from the last preview.
 */
#include "contacts/mod_impclients.h"

#include "contacts/idtag.h"
#include "contacts/importops.h"
#include "core/keyboard.h"
#include "core/checklistcombo.h"
#include "core/dbcall.h"
#include "core/settings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tlvx {

namespace {
// Lab1's base caption: readPreview restores it for each file and appends the file's total to it.
const QString kLabText = QStringLiteral("Первые строчки файла:");
const QString kSkipHint = QStringLiteral("Пропустить первую строчку файла (например, в этой строке названия столбцов)");
// Background of the input a row does not use; applyRowState sets it as both Base and Button, so
// line edits, the sex combo and the date edit all turn grey.
const QColor kDisabledColor(214, 214, 214);
// Background of a default input that is in use, the one the load takes for that row.
const QColor kDefaultColor(255, 255, 128);
constexpr int kPreviewLines = 15;

// Copies the label's own font before setting bold, so the label keeps its inherited family and
// size and only the weight changes.
QLabel *boldLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}
} // namespace

TFrmImportClients::TFrmImportClients(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmImportClients"));
    setWindowTitle(QStringLiteral("Загрузка списка клиентов из файла"));
    setModal(true);
    setFixedSize(680, 730);

    Lab1 = new QLabel(kLabText, this);
    Lab1->setObjectName(QStringLiteral("Lab1"));
    // Green note beside the separator choice: encoding, detected separator or table kind, filled
    // by readPreview.
    encodingNote = new QLabel(this);
    encodingNote->setObjectName(QStringLiteral("encodingNote"));
    QPalette green = encodingNote->palette();
    green.setColor(QPalette::WindowText, QColor(0x00, 0x80, 0x00));
    encodingNote->setPalette(green);
    // Red note shown only while readPreview holds a refusal; it stays hidden otherwise.
    refusalNote = new QLabel(this);
    refusalNote->setObjectName(QStringLiteral("refusalNote"));
    refusalNote->setWordWrap(true);
    QPalette red = refusalNote->palette();
    red.setColor(QPalette::WindowText, QColor(0xC0, 0x00, 0x00));
    refusalNote->setPalette(red);
    refusalNote->hide();
    First15Str = new QPlainTextEdit(this);
    First15Str->setObjectName(QStringLiteral("First15Str"));
    First15Str->setReadOnly(true);
    First15Str->setLineWrapMode(QPlainTextEdit::NoWrap);
    First15Str->setFixedHeight(110);
    sepChoice = new QComboBox(this);
    sepChoice->setObjectName(QStringLiteral("sepChoice"));
    // Empty item data means "detect": readPreview then leaves readSettings.separator as it is. The
    // other items carry the separator character itself.
    sepChoice->addItem(QStringLiteral("определить по файлу"), QString());
    sepChoice->addItem(QStringLiteral("; (точка с запятой)"), QStringLiteral(";"));
    sepChoice->addItem(QStringLiteral(", (запятая)"), QStringLiteral(","));
    sepChoice->addItem(QStringLiteral("табуляция"), QStringLiteral("\t"));
    sepChoice->setToolTip(QStringLiteral("Чем разделены поля в текстовом файле. Поле в кавычках может содержать "
                                         "разделитель и переводы строк."));
    auto *sepLabel = new QLabel(QStringLiteral("Разделитель полей:"), this);
    sepLabel->setBuddy(sepChoice);
    PreviewColumns = new QTableWidget(this);
    PreviewColumns->setObjectName(QStringLiteral("PreviewColumns"));
    PreviewColumns->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab goes on to the next field, as in every list of the program.
    PreviewColumns->setTabKeyNavigation(false);
    PreviewColumns->setFixedHeight(110);
    // Each row is one text line plus 4 pixels high, so several preview records fit in the
    // 110-pixel table.
    PreviewColumns->verticalHeader()->setDefaultSectionSize(PreviewColumns->fontMetrics().height() + 4);
    PreviewColumns->setToolTip(QStringLiteral("Так поля файла будут загружены: номер столбца и первые записи"));

    // Makes a named line edit capped at maxLength characters; for example a first name takes up to
    // 35, a phone 20.
    auto edit = [this](const char *name, int maxLength) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setMaxLength(maxLength);
        return e;
    };
    myNF2 = edit("myNF2", 35);
    myNL2 = edit("myNL2", 35);
    myNM2 = edit("myNM2", 35);
    myMPHONE2 = edit("myMPHONE2", 20);
    myPERS2 = edit("myPERS2", 20);
    myNDEF2 = edit("myNDEF2", 30);
    myEMAIL2 = edit("myEMAIL2", 35);
    myWWW2 = edit("myWWW2", 45);
    myPOL2 = new QComboBox(this);
    myPOL2->setObjectName(QStringLiteral("myPOL2"));
    myPOL2->addItems({QStringLiteral("М"), QStringLiteral("Ж")});
    myPOL2->setCurrentIndex(0);
    // Starts at 20.03.1901, with 01.01.1800 as the earliest date the user can pick.
    myDnRo2 = new QDateEdit(QDate(1901, 3, 20), this);
    myDnRo2->setObjectName(QStringLiteral("myDnRo2"));
    myDnRo2->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    myDnRo2->setCalendarPopup(true);
    myDnRo2->setMinimumDate(QDate(1800, 1, 1));
    // Indexed by row like columnBoxes and fromFileBoxes. defaultValue treats every row except
    // ImpPOL and ImpDTDAYROJD as a QLineEdit, so those two constants must name rows 8 and 9, where
    // the combo and the date edit sit.
    defaultInputs = {myNF2, myNL2, myNM2, myMPHONE2, myPERS2, myNDEF2, myEMAIL2, myWWW2, myPOL2, myDnRo2};

    static const char *const names[10] = {"NF", "NL", "NM", "MPHONE", "PERS", "NDEF", "EMAIL", "WWW", "POL", "DnRo"};
    static const char *const labels[10] = {"1. Имя:",     "2. Фамилия:", "3. Отчество:", "4. Сотовый:",    "5. Префикс:",
                                           "6. Бестнейм:", "7. E-mail:",  "8. Вебсайт:",  "9. Пол (М/Ж):", "10. День рожд:"};
    auto *map = new QGridLayout;
    map->setVerticalSpacing(2);
    // Row i of the mapping grid: caption, file column box, tick, connecting text, default input.
    // The object names come from names[i]; row 3, for instance, gives myMPHONE and flgMPHONE.
    for (int i = 0; i < 10; ++i) {
        auto *l = new QLabel(QString::fromUtf8(labels[i]), this);
        if (i == 9)
            l->setToolTip(QStringLiteral("День Рождения"));
        columnBoxes[i] = new QComboBox(this);
        columnBoxes[i]->setObjectName(QStringLiteral("my") + QLatin1String(names[i]));
        columnBoxes[i]->setMinimumWidth(120);
        fromFileBoxes[i] = new QCheckBox(this);
        fromFileBoxes[i]->setObjectName(QStringLiteral("flg") + QLatin1String(names[i]));
        map->addWidget(l, i, 0);
        map->addWidget(columnBoxes[i], i, 1);
        map->addWidget(fromFileBoxes[i], i, 2);
        map->addWidget(new QLabel(QStringLiteral("из файла ИЛИ назначать по умолчанию:"), this), i, 3);
        map->addWidget(defaultInputs[i], i, 4);
        // Without auto-fill the widget does not paint its palette background, and applyRowState's
        // grey and yellow would not show.
        defaultInputs[i]->setAutoFillBackground(true);
        // clicked is emitted only when the user toggles the box, not by setChecked. Rows ticked in
        // code therefore need applyRowState called explicitly, which openFile does after
        // readPreview.
        connect(fromFileBoxes[i], &QCheckBox::clicked, this, Guarded(this, [this, i] { applyRowState(i, true); }));
    }
    map->setColumnStretch(1, 1);
    map->setColumnStretch(4, 1);

    ClientGroupRel = new CheckListCombo(this);
    ClientGroupRel->setObjectName(QStringLiteral("ClientGroupRel"));
    flgFLGNOTMASS = new QCheckBox(this);
    flgFLGNOTMASS->setObjectName(QStringLiteral("flgFLGNOTMASS"));
    flgFLGNOTMASS->setToolTip(kSkipHint);
    flgSkipFirst = new QCheckBox(this);
    flgSkipFirst->setObjectName(QStringLiteral("flgSkipFirst"));
    flgSkipFirst->setToolTip(kSkipHint);
    auto *common = new QGridLayout;
    common->addWidget(new QLabel(QStringLiteral("Поместить загруженных клиентов в группу:"), this), 0, 0);
    common->addWidget(ClientGroupRel, 0, 1);
    common->addWidget(new QLabel(QStringLiteral("Разрешить этим клиентам получать Ваши СМС-рассылки?"), this), 1, 0);
    common->addWidget(flgFLGNOTMASS, 1, 1);
    common->addWidget(new QLabel(QStringLiteral("Пропустить первую строчку файла:"), this), 2, 0);
    common->addWidget(flgSkipFirst, 2, 1);
    duplicatePolicy = new QComboBox(this);
    duplicatePolicy->setObjectName(QStringLiteral("duplicatePolicy"));
    // The index is cast straight to DuplicatePolicy at load time and set from it in openFile, so
    // the captions must follow the enum's order.
    duplicatePolicy->addItems(DuplicatePolicyCaptions());
    duplicatePolicy->setToolTip(QStringLiteral("Клиенты, чей номер уже есть в справочнике или выше в этом же файле"));
    auto *duplicateLabel = new QLabel(QStringLiteral("Клиенты с номером, который уже есть:"), this);
    duplicateLabel->setBuddy(duplicatePolicy);
    common->addWidget(duplicateLabel, 3, 0);
    common->addWidget(duplicatePolicy, 3, 1, Qt::AlignLeft);
    common->setColumnStretch(1, 1);

    ProcPbar = new QProgressBar(this);
    ProcPbar->setObjectName(QStringLiteral("ProcPbar"));
    ProcPbar->setTextVisible(false);
    ProcPbarTXT = boldLabel(QString(), this);
    ProcPbarTXT->setObjectName(QStringLiteral("ProcPbarTXT"));
    ProcPbarTXT->setAlignment(Qt::AlignCenter);

    BtnLoadClients = new QPushButton(QStringLiteral("Загрузить"), this);
    BtnLoadClients->setObjectName(QStringLiteral("BtnLoadClients"));
    BtnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    // With auto-default off, Enter does not go to whichever button has focus.
    for (QPushButton *b : {BtnLoadClients, BtnClose})
        b->setAutoDefault(false);
    MakeDefaultButton(BtnLoadClients);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnLoadClients);
    buttons->addWidget(BtnClose);

    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(4);
    outer->addWidget(Lab1);
    outer->addWidget(First15Str);
    auto *sepRow = new QHBoxLayout;
    sepRow->addWidget(sepLabel);
    sepRow->addWidget(sepChoice);
    sepRow->addStretch(1);
    sepRow->addWidget(encodingNote);
    outer->addLayout(sepRow);
    outer->addWidget(PreviewColumns);
    outer->addWidget(refusalNote);
    outer->addWidget(boldLabel(QStringLiteral("Установите соответствия полей БД и данных из Вашего файла:"), this));
    outer->addLayout(map);
    outer->addWidget(boldLabel(QStringLiteral("Установите общие параметры для загружаемого списка:"), this));
    outer->addLayout(common);
    outer->addWidget(ProcPbar);
    outer->addWidget(ProcPbarTXT);
    outer->addStretch(1);
    outer->addLayout(buttons);

    // Tab in reading order: row by row the file's column, its box, the default value; then the
    // common parameters and the buttons.
    QList<QWidget *> order{First15Str, sepChoice, PreviewColumns};
    for (int i = 0; i < 10; ++i)
        order << columnBoxes[i] << fromFileBoxes[i] << defaultInputs[i];
    order << ClientGroupRel << flgFLGNOTMASS << flgSkipFirst << duplicatePolicy << BtnLoadClients << BtnClose;
    // Chains each widget to the next one in the list, so Tab follows the list's order from the
    // preview down to Закрыть.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));

    // activated fires only on the user's choice. Reading again with mapHeader false keeps each
    // row's ticks and column choices, clamped to the new column count. Nothing is read before a
    // file is open.
    connect(sepChoice, &QComboBox::activated, this, Guarded(this, [this] {
                if (!fileName.isEmpty())
                    readPreview(false);
            }));
    // Once the user clicks the skip box themselves, a later file without a header no longer
    // unticks it.
    connect(flgSkipFirst, &QCheckBox::clicked, this, [this] { m_autoSkip = false; });
    connect(BtnLoadClients, &QPushButton::clicked, this, Guarded(this, &TFrmImportClients::BtnLoadClientsClick));
    connect(BtnClose, &QPushButton::clicked, this, Guarded(this, &QDialog::reject));
}

void TFrmImportClients::applyRowState(int row, bool focus)
{
    const bool fromFile = fromFileBoxes[row]->isChecked();
    columnBoxes[row]->setEnabled(fromFile);
    QWidget *input = defaultInputs[row];
    input->setEnabled(!fromFile);
    QPalette p = input->palette();
    p.setColor(QPalette::Base, fromFile ? kDisabledColor : kDefaultColor);
    p.setColor(QPalette::Button, fromFile ? kDisabledColor : kDefaultColor);
    input->setPalette(p);
    if (focus)
        (fromFile ? static_cast<QWidget *>(columnBoxes[row]) : input)->setFocus();
}

void TFrmImportClients::openFile(const QString &path)
{
    // Resets the common parameters for each file. Mailings are allowed and duplicates are skipped
    // by default.
    fileName = path;
    ProcPbarTXT->hide();
    ProcPbar->hide();
    sepChoice->setCurrentIndex(0);
    flgFLGNOTMASS->setChecked(true);
    duplicatePolicy->setCurrentIndex(int(DuplicatePolicy::Skip));
    // Every row is unticked first, so after the preview only the rows a header names are ticked.
    // applyRowState then runs for all ten rows, because setChecked did not trigger it.
    for (int i = 0; i < 10; ++i)
        fromFileBoxes[i]->setChecked(false);
    readPreview(true);
    for (int i = 0; i < 10; ++i)
        applyRowState(i, false);
}

// Clears everything the previous preview showed before reading, so a failed or refused read leaves
// empty views and a total of 0.
void TFrmImportClients::readPreview(bool mapHeader)
{
    First15Str->clear();
    PreviewColumns->clear();
    PreviewColumns->setRowCount(0);
    PreviewColumns->setColumnCount(0);
    Lab1->setText(kLabText);
    encodingNote->clear();
    refusalNote->clear();
    refusalNote->hide();
    m_total = 0;
    ImportPreview preview;
    ImportReadSettings readSettings;
    const QString sep = sepChoice->currentData().toString();
    // Only the first character of the item's data is used; the tab item's data is the tab
    // character.
    if (!sep.isEmpty())
        readSettings.separator = sep.front();
    bool refused = false;
    bool read = false;
    // When the file is missing, read stays false: no preview is shown and every column list ends
    // up empty.
    if (QFileInfo::exists(fileName)) {
        // The whole file is scanned for its line count: seconds for a large one.
        DbCallOptions call;
        call.waitText = QStringLiteral("Чтение файла...");
        call.probeAfterMs = 0;
        call.cancellable = false;
        read = RunDbCall(this, [&] { return ReadImportPreview(fileName, preview, readSettings); }, call);
    }
    QStringList captions;
    if (read) {
        m_total = preview.total;
        captions = preview.captions;
        // A refusal replaces the preview: no lines and no table are shown, the column lists are
        // emptied below, and the load button is disabled at the end.
        if (!preview.refusal.isEmpty()) {
            refused = true;
            refusalNote->setText(preview.refusal);
            refusalNote->show();
        } else {
            First15Str->setPlainText(preview.lines.join(QLatin1Char('\n')));
            // Appends the total, counted in lines for delimited text and in records for tables and
            // vCard, e.g. "(всего в файле 120 стр.)".
            Lab1->setText(kLabText + QStringLiteral("  (всего в файле %1 %2)")
                                         .arg(m_total)
                                         .arg(preview.kind == ImportKind::Text ? QStringLiteral("стр.") : QStringLiteral("зап.")));
            QStringList notes;
            if (preview.kind == ImportKind::Text) {
                const QString enc = ImportEncodingNote(preview.encoding);
                if (!enc.isEmpty())
                    notes << enc;
                // The separator is named only when it was detected; one the user chose is not
                // repeated.
                if (sep.isEmpty())
                    notes << QStringLiteral("разделитель: %1").arg(preview.separator == QLatin1Char('\t')
                                                                       ? QStringLiteral("табуляция")
                                                                       : QStringLiteral("\"%1\"").arg(preview.separator));
            } else {
                notes << (preview.kind == ImportKind::Xlsx  ? QStringLiteral("таблица .xlsx, первый лист")
                          : preview.kind == ImportKind::Ods ? QStringLiteral("таблица .ods, первый лист")
                                                            : QStringLiteral("файл vCard (.vcf)"));
            }
            encodingNote->setText(notes.join(QStringLiteral(", ")));
            // The columns as they will load: numbered, with the header's names where there is one.
            int columns = 0;
            // The table is as wide as the widest record, capped at 50 columns. Records of 3, 5 and
            // 4 fields give 5 columns.
            for (const QStringList &r : std::as_const(preview.records))
                columns = std::max(columns, int(r.size()));
            const int shownColumns = std::min(columns, 50);
            PreviewColumns->setColumnCount(shownColumns);
            PreviewColumns->setRowCount(int(preview.records.size()));
            QStringList heads;
            for (int c = 0; c < shownColumns; ++c) {
                // Captions label the columns only for vCard or a file with a header; otherwise the
                // heading is just the 1-based number. Column index 1 with caption "Phone" shows as
                // "2. Phone".
                const QString name = preview.kind == ImportKind::VCard || preview.header ? captions.value(c) : QString();
                heads << (name.isEmpty() ? QString::number(c + 1) : QStringLiteral("%1. %2").arg(c + 1).arg(name));
            }
            PreviewColumns->setHorizontalHeaderLabels(heads);
            for (int r = 0; r < preview.records.size(); ++r)
                for (int c = 0; c < shownColumns && c < preview.records.at(r).size(); ++c)
                    PreviewColumns->setItem(r, c, new QTableWidgetItem(preview.records.at(r).at(c).left(100)));
            PreviewColumns->resizeColumnsToContents();
        }
    }
    // Each of the ten boxes is refilled with the captions. A new file selects the first column; a
    // re-read keeps the earlier index, clamped into the new list. Index 7 with 4 captions becomes
    // 3, and an empty list gives -1.
    for (QComboBox *box : columnBoxes) {
        const int kept = box->currentIndex();
        box->clear();
        if (!refused)
            box->addItems(captions);
        box->setCurrentIndex(box->count() == 0 ? -1 : std::clamp(mapHeader ? 0 : kept, 0, int(box->count()) - 1));
    }
    // A header row (or a phone book's own columns) maps the fields it names.
    if (mapHeader && !refused && (preview.header || preview.kind == ImportKind::VCard)) {
        for (int i = 0; i < 10; ++i) {
            const int column = preview.headerColumns.at(i);
            if (column < 0 || column >= columnBoxes[i]->count())
                continue;
            fromFileBoxes[i]->setChecked(true);
            columnBoxes[i]->setCurrentIndex(column);
        }
        if (preview.header) {
            // The auto flag is set only when the box was not already ticked, so a tick the user
            // made stays theirs and is never taken back.
            m_autoSkip = m_autoSkip || !flgSkipFirst->isChecked();
            flgSkipFirst->setChecked(true);
        }
    }
    // A new file without a header unticks the box only when the previous file's header had ticked
    // it.
    if (mapHeader && !preview.header && m_autoSkip) {
        flgSkipFirst->setChecked(false); // ticked for the last file's header, not by the user
        m_autoSkip = false;
    }
    // Kept for the load, which reads the file with this same separator even if sepChoice shows
    // "detect".
    m_separator = preview.separator;
    // Only delimited text has a separator to choose.
    sepChoice->setEnabled(!refused && preview.kind == ImportKind::Text);
    // Saved so that the success message can be appended to the caption that the preview produced.
    m_labBase = Lab1->text();
    // A refusal leaves Lab1 without a total, so the base gets the line count here.
    if (refused)
        m_labBase = kLabText + QStringLiteral("  (всего в файле %1 стр.)").arg(m_total);
    BtnLoadClients->setEnabled(!refused);
}

// The combo gives its text (М or Ж) and the date gives dd.MM.yyyy, e.g. "20.03.1901"; the other
// rows give the line edit's text.
QString TFrmImportClients::defaultValue(int row) const
{
    if (row == ImpPOL)
        return myPOL2->currentText();
    if (row == ImpDTDAYROJD)
        return myDnRo2->date().toString(QStringLiteral("dd.MM.yyyy"));
    return static_cast<QLineEdit *>(defaultInputs[row])->text();
}

void TFrmImportClients::showProgress(int done, int total)
{
    // A maximum of at least 1 keeps the bar a plain bar for an empty file; with a 0..0 range
    // QProgressBar shows a busy indicator instead.
    ProcPbar->setMaximum(std::max(total, 1));
    ProcPbar->setValue(done);
    ProcPbarTXT->setText(QStringLiteral("%1 / %2").arg(done).arg(total));
}

// Checks run in this order: at least one row must take a file column, at least one group must be
// checked, and the file must still exist. Each failure returns before anything is loaded.
void TFrmImportClients::BtnLoadClientsClick()
{
    ImportOptions options;
    bool anyFromFile = false;
    for (int i = 0; i < ImportFieldCount; ++i) {
        options.fields[i].fromFile = fromFileBoxes[i]->isChecked();
        options.fields[i].column = columnBoxes[i]->currentIndex();
        options.fields[i].defaultValue = defaultValue(i);
        anyFromFile = anyFromFile || options.fields[i].fromFile;
    }
    if (!anyFromFile) {
        QMessageBox::critical(this, QStringLiteral("Ошибка"), import_text::needField);
        return;
    }
    // Checked group items are tagged with their IDs; items whose ID does not parse are dropped.
    for (const QString &item : ClientGroupRel->checkedItems()) {
        qint64 id = 0;
        if (ParseId(IdOfTaggedItem(item), id))
            options.groupIds << id;
    }
    if (options.groupIds.isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("Ошибка"), import_text::needGroup);
        return;
    }
    // The file has disappeared since the preview; the load is disabled without a message.
    if (!QFileInfo::exists(fileName)) {
        BtnLoadClients->setEnabled(false);
        return;
    }
    options.allowMailings = flgFLGNOTMASS->isChecked();
    options.skipFirst = flgSkipFirst->isChecked();
    // With no item selected the index is -1, which is clamped to the first policy.
    options.duplicates = DuplicatePolicy(std::max(0, duplicatePolicy->currentIndex()));
    options.read.separator = m_separator;

    ProcPbarTXT->show();
    ProcPbar->show();
    // The bar starts at 0 of the line total counted by the preview.
    showProgress(0, m_total);

    // The job posts its progress; at most a few updates a second reach the screen.
    QElapsedTimer sincePost;
    sincePost.start();
    // Posts progress to this dialog's thread as queued calls. An update is dropped if less than
    // 100 ms have passed since the last one posted, unless done has reached total, so the last
    // update always gets through.
    auto progress = [this, &sincePost](int done, int total) {
        if (done < total && sincePost.elapsed() < 100)
            return;
        sincePost.restart();
        QMetaObject::invokeMethod(this, [this, done, total] { showProgress(done, total); }, Qt::QueuedConnection);
    };
    // Polls the current call's cancel request, so the import can stop when the user cancels the
    // wait.
    auto cancelled = [] {
        fb::CallCancel *c = CurrentDbCallCancel();
        return c && c->requested();
    };
    ImportResult result;
    QString error;
    bool ok = false;
    DbCallOptions call;
    call.waitText = QStringLiteral("Загрузка клиентов из файла...");
    try {
        ok = RunDbCall(this, [&] { return ImportClients(MainSettings, fileName, options, progress, cancelled, result, error); },
                       call);
    } catch (const DbCallAborted &e) {
        ok = false;
        error = e.reason() == DbCallAborted::Reason::Cancelled ? import_text::cancelled : e.text();
        // A lost commit found stored, or not found out: loading again would double the clients.
        if (e.workStored() || e.reason() == DbCallAborted::Reason::CommitUnknown) {
            BtnLoadClients->setEnabled(false);
            if (e.workStored()) {
                QMessageBox::information(this, QStringLiteral("Информация"), e.text());
                return;
            }
        }
    }
    // Progress still queued from the job must not overwrite the final state.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!ok) {
        QString text = error;
        // A failing line above 0 is added on a new line, e.g. "Строка файла: 42".
        if (result.failedLine > 0)
            text += QStringLiteral("\r\nСтрока файла: %1").arg(result.failedLine);
        QMessageBox::critical(this, QStringLiteral("Ошибка"), text);
        return;
    }
    // The bar ends full at count of count. With 0 clients the maximum becomes 1 and the value 0.
    showProgress(result.count, result.count);
    Lab1->setText(m_labBase + QStringLiteral("  (всего в файле %1 стр.)").arg(result.count));
    // Disabled after a success, so the same file is not loaded twice in one opening.
    BtnLoadClients->setEnabled(false);
    QMessageBox::information(this, QStringLiteral("Информация"), ImportSummaryText(result));
}

} // namespace tlvx
