/*
 * Builds the statistics tab and drives it. The Show button checks the period, reads the figures on
 * an own connection through RunDbCallShown and hands them to showFigures. showFigures fills the
 * table model, with a bold totals line last, and the chart. What was read (view, grouping and
 * dates) is kept in the m_shown members, m_rows and m_total, so the exports, the PNG heading and a
 * double click work on the figures on screen rather than on the fields as they now stand. A failed
 * read clears everything, and the exports refuse while the model holds no line.
 */
#include "messages/statstab.h"
#include "messages/xlsxexport.h"

#include "core/keyboard.h"
#include "core/dbcall.h"
#include "core/settings.h"
#include "messages/statschart.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace tlvx {

namespace {
// Every number, period label and sum on this tab and in the CSV is formatted with this locale, so
// thousands are grouped with its separator and sums use its decimal sign.
const QLocale kRu(QLocale::Russian, QLocale::Russia);

// A date field with the dd.MM.yyyy display and a calendar popup, under the object name it is given
// so it can be found by that name.
QDateEdit *dateField(const char *name, QWidget *parent)
{
    auto *d = new QDateEdit(parent);
    d->setObjectName(QLatin1String(name));
    d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    d->setCalendarPopup(true);
    return d;
}

// Numeric cells are right-aligned so the grouped digits of a column line up.
QStandardItem *numberItem(const QString &text)
{
    auto *item = new QStandardItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

QStandardItem *textItem(const QString &text) { return new QStandardItem(text); }

// A short label for a chart bar: the same texts as the table, without the year where it adds nothing.
QString chartLabel(const StatsRow &r, StatsGrouping by, bool byMailing, bool oneYear)
{
    // A mailing bar is labelled with its ID and name. A name longer than 14 characters is cut to
    // 13 plus an ellipsis, so a 20-character name becomes 14 characters and labels stay bounded.
    if (byMailing) {
        const QString name = r.mailingName.size() > 14 ? r.mailingName.left(13) + QChar(0x2026) : r.mailingName;
        return QStringLiteral("[%1] %2").arg(r.mailingId).arg(name);
    }
    // The year is dropped only when every row starts in the same year, giving 05.03 rather than
    // 05.03.26.
    const QString day = oneYear ? QStringLiteral("dd.MM") : QStringLiteral("dd.MM.yy");
    // A week or month cut by the period's edges: the days it counts.
    if (IsPartialPeriod(r, by))
        return r.firstDay.toString(day) + QStringLiteral("–") + r.lastDay.toString(day);
    // A whole month is named by month and year, e.g. 03.2026; a whole day or week is named by its
    // first day.
    if (by == StatsGrouping::Month)
        return r.start.toString(QStringLiteral("MM.yyyy"));
    return r.start.toString(day);
}
} // namespace

// Creates the widgets and lays out the period bar above a vertical splitter with the chart over
// the table, with the labels and export buttons below. It wires the buttons and starts on the
// current month by day, with nothing shown.
StatsTab::StatsTab(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("StatsTab"));
    DTfrom = dateField("DTfrom", this);
    DTto = dateField("DTto", this);
    CbGrouping = new QComboBox(this);
    CbGrouping->setObjectName(QStringLiteral("CbGrouping"));
    // The item order must match StatsGrouping's values (Day 0, Week 1, Month 2), since grouping()
    // casts the current index straight to the enum.
    CbGrouping->addItems({QStringLiteral("по дням"), QStringLiteral("по неделям"), QStringLiteral("по месяцам")});
    CbView = new QComboBox(this);
    CbView->setObjectName(QStringLiteral("CbView"));
    // byMailing() tests for index 1, so the mailing view must stay the second item.
    CbView->addItems({QStringLiteral("по периодам"), QStringLiteral("по рассылкам")});
    CbView->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    CbGrouping->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    BtnShow = new QPushButton(QStringLiteral("Показать"), this);
    BtnShow->setObjectName(QStringLiteral("BtnShow"));
    BtnShow->setDefault(true);
    BtnExpCsv = new QPushButton(QStringLiteral("Экспорт в csv"), this);
    BtnExpCsv->setObjectName(QStringLiteral("BtnExpCsv"));
    BtnExpCsv->setToolTip(QStringLiteral("Сохранить таблицу статистики в файл"));
    BtnExpXlsx = new QPushButton(QStringLiteral("Сохранить как .xlsx"), this);
    BtnExpXlsx->setObjectName(QStringLiteral("BtnExpXlsx"));
    BtnExpXlsx->setToolTip(QStringLiteral("Сохранить таблицу статистики книгой .xlsx: даты - датами, суммы - числами"));
    BtnExpPng = new QPushButton(QStringLiteral("Диаграмма в png"), this);
    BtnExpPng->setObjectName(QStringLiteral("BtnExpPng"));
    BtnExpPng->setToolTip(QStringLiteral("Сохранить диаграмму в файл рисунка"));

    Chart = new StatsChartView(this);
    Model = new QStandardItemModel(this);
    Grid = new QTableView(this);
    Grid->setObjectName(QStringLiteral("DBGridStats"));
    Grid->setModel(Model);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->verticalHeader()->hide();
    Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    Grid->horizontalHeader()->setStretchLastSection(true);
    MakeKeyboardList(Grid);
    LblOutgoing = new QLabel(this);
    LblOutgoing->setObjectName(QStringLiteral("LblOutgoing"));
    LblBalance = new QLabel(this);
    LblBalance->setObjectName(QStringLiteral("LblBalance"));
    QFont bold = LblBalance->font();
    bold.setBold(true);
    LblBalance->setFont(bold);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("С"), this));
    top->addWidget(DTfrom);
    top->addWidget(new QLabel(QStringLiteral("по"), this));
    top->addWidget(DTto);
    top->addSpacing(8);
    top->addWidget(new QLabel(QStringLiteral("Группировка:"), this));
    top->addWidget(CbGrouping);
    top->addWidget(new QLabel(QStringLiteral("Вид:"), this));
    top->addWidget(CbView);
    top->addWidget(BtnShow);
    top->addStretch(1);

    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(Chart);
    split->addWidget(Grid);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    split->setChildrenCollapsible(false);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(LblOutgoing, 1);
    bottom->addWidget(LblBalance);
    bottom->addSpacing(12);
    bottom->addWidget(BtnExpCsv);
    bottom->addWidget(BtnExpXlsx);
    bottom->addWidget(BtnExpPng);

    auto *lay = new QVBoxLayout(this);
    lay->addLayout(top);
    lay->addWidget(split, 1);
    lay->addLayout(bottom);

    // The default asks with a save dialog over the tab; every caller treats an empty result as a
    // cancel.
    askFileName = [this](const QString &title, const QString &proposed, const QString &filter) {
        return QFileDialog::getSaveFileName(this, title, proposed, filter);
    };
    connect(BtnShow, &QPushButton::clicked, this, Guarded(this, [this] { RefreshStats(); }));
    connect(BtnExpCsv, &QPushButton::clicked, this, Guarded(this, &StatsTab::BtnExpCsvClick));
    connect(BtnExpXlsx, &QPushButton::clicked, this, Guarded(this, &StatsTab::BtnExpXlsxClick));
    connect(BtnExpPng, &QPushButton::clicked, this, Guarded(this, &StatsTab::BtnExpPngClick));
    // Double click on a mailing row, as on the mailing list.
    connect(Grid, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { Guarded(this, [this, index] { GridActivated(index.row()); })(); });
    // Grouping only matters in the period view: the mailing rows come from ReadMailingStats, which
    // takes no grouping, so the box is disabled while the mailing view is chosen.
    connect(CbView, &QComboBox::currentIndexChanged, this,
            [this] { CbGrouping->setEnabled(!byMailing()); });
    // clearShown after resetPeriod leaves the model empty, so the export buttons report that
    // nothing is shown until the first successful read.
    resetPeriod(QDate::currentDate());
    clearShown();
}

void StatsTab::resetPeriod(const QDate &today)
{
    // daysInMonth gives the month's own length: a today of 10.02.2026 yields 01.02.2026 to
    // 28.02.2026.
    DTfrom->setDate(QDate(today.year(), today.month(), 1));
    DTto->setDate(QDate(today.year(), today.month(), today.daysInMonth()));
    CbGrouping->setCurrentIndex(int(StatsGrouping::Day));
}

bool StatsTab::byMailing() const { return CbView->currentIndex() == 1; }

StatsGrouping StatsTab::grouping() const { return StatsGrouping(CbGrouping->currentIndex()); }

bool StatsTab::RefreshStats()
{
    const QDate from = DTfrom->date();
    const QDate to = DTto->date();
    // Equal dates are allowed and count one whole day. Only a reversed period is refused, and that
    // happens before any connection is opened.
    if (to < from) {
        QMessageBox::warning(this, QStringLiteral("Статистика"), stats_text::badPeriod);
        DTfrom->setFocus();
        return false;
    }
    const bool mailings = byMailing();
    const StatsGrouping by = grouping();
    MessageStats stats;
    QVector<StatsRow> mailingRows;
    std::optional<Decimal> balance;
    // The settings are copied before the call, so the read uses their values at this moment.
    const main_settings_rec_type settings = MainSettings;
    // The period figures are read in both views, because they also supply the outgoing counts and
    // the cost column's scale used below. All three reads share one OwnConnection that lives only
    // inside the call.
    const bool ok = RunDbCallShown(this, stats_text::waitText, stats_text::readFailed, [&] {
        OwnConnection conn(settings);
        stats = ReadMessageStats(conn.attachment(), from, to, by);
        if (mailings)
            mailingRows = ReadMailingStats(conn.attachment(), from, to);
        balance = ReadOwnBalance(conn.attachment());
    });
    // Earlier figures are cleared too, so nothing from a previous read stays on screen or can be
    // exported.
    if (!ok) {
        clearShown();
        return false;
    }
    // The shown state is recorded only after a successful read. It must be set before showFigures,
    // which reads m_shownByMailing and m_shownGrouping to choose columns and labels.
    m_shownByMailing = mailings;
    m_shownGrouping = by;
    m_shownFrom = from;
    m_shownTo = to;
    if (mailings) {
        // The mailing total is summed here from the mailing rows. Its cost starts at the column's
        // scale, so it keeps the column's decimals even when there are no mailing rows.
        StatsRow total;
        total.cost.scale = stats.costScale;
        for (const StatsRow &r : mailingRows)
            total += r;
        showFigures(mailingRows, total);
    } else {
        showFigures(stats.rows, stats.total);
    }
    // The outgoing counts come from the period read in both views: messages created in from..to,
    // not the queues of the listed mailings.
    LblOutgoing->setText(QStringLiteral("Исходящие, созданные за период: в очереди %1, черновики %2, ошибки %3")
                             .arg(kRu.toString(stats.outgoing.waiting), kRu.toString(stats.outgoing.drafts),
                                  kRu.toString(stats.outgoing.errors)));
    // A missing balance row, or no right to read it, shows the balanceUnknown text instead of a
    // zero.
    LblBalance->setText(balance ? QStringLiteral("Баланс: %1").arg(balance->localText(kRu)) : stats_text::balanceUnknown);
    return true;
}

void StatsTab::clearShown()
{
    // Emptying the model is what makes the exports refuse, since they test Model->rowCount().
    m_rows.clear();
    m_total = StatsRow();
    Model->clear();
    Chart->clearFigures();
    LblOutgoing->clear();
    LblBalance->clear();
}

void StatsTab::showFigures(const QVector<StatsRow> &rows, const StatsRow &total)
{
    // The figures are kept exactly as read, so the exports write what the table shows without
    // reading again.
    m_rows = rows;
    m_total = total;
    Model->clear();
    QStringList heads;
    // The mailing view has 12 columns (number, name, created, six figures, three queue counts) and
    // the period view has 8 (period, six figures, received); WriteStatsXlsx lays out its columns
    // in the same order.
    if (m_shownByMailing)
        heads << QStringLiteral("Nр") << QStringLiteral("Рассылка") << QStringLiteral("Создана");
    else
        heads << QStringLiteral("Период");
    heads << QStringLiteral("Отправлено") << QStringLiteral("Частей") << QStringLiteral("Доставлено")
          << QStringLiteral("Не доставлено") << QStringLiteral("Нет отчета") << QStringLiteral("Стоимость");
    if (m_shownByMailing)
        heads << QStringLiteral("В очереди") << QStringLiteral("Черновики") << QStringLiteral("Ошибки");
    else
        heads << QStringLiteral("Получено");
    Model->setHorizontalHeaderLabels(heads);

    auto line = [&](const StatsRow &r, bool isTotal) {
        QList<QStandardItem *> items;
        if (m_shownByMailing) {
            // The totals line has no number or creation time; its Итого label stands in the name
            // column in the mailing view.
            items << (isTotal ? textItem(QString()) : numberItem(QString::number(r.mailingId)))
                  << textItem(isTotal ? QStringLiteral("Итого") : r.mailingName)
                  << textItem(isTotal ? QString() : r.mailingCreated.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
        } else {
            items << textItem(isTotal ? QStringLiteral("Итого") : PeriodLabel(r, m_shownGrouping, kRu));
        }
        items << numberItem(kRu.toString(r.sent)) << numberItem(kRu.toString(r.parts))
              << numberItem(kRu.toString(r.delivered)) << numberItem(kRu.toString(r.undelivered))
              << numberItem(kRu.toString(r.noreport)) << numberItem(r.cost.localText(kRu));
        if (m_shownByMailing)
            items << numberItem(kRu.toString(r.waiting)) << numberItem(kRu.toString(r.drafts))
                  << numberItem(kRu.toString(r.errors));
        else
            items << numberItem(kRu.toString(r.received));
        // Every cell of the totals line is bold to set it apart.
        if (isTotal) {
            for (QStandardItem *it : items) {
                QFont f = it->font();
                f.setBold(true);
                it->setFont(f);
            }
        }
        Model->appendRow(items);
    };
    // Data lines come first, in the order of rows, so model row i is m_rows[i]. The totals line
    // sits at index m_rows.size(), which GridActivated rejects.
    for (const StatsRow &r : rows)
        line(r, false);
    line(total, true);

    // With no rows the loop body never runs, so rows.first() is never called on an empty vector.
    bool oneYear = true;
    for (const StatsRow &r : rows)
        oneYear = oneYear && r.start.year() == rows.first().start.year();
    QStringList categories;
    for (const StatsRow &r : rows)
        categories << chartLabel(r, m_shownGrouping, m_shownByMailing, oneYear);
    // The chart gets only the data rows, one category label per row, without the total.
    Chart->setFigures(categories, rows);
}

QString StatsTab::chooseFile(const QString &title, const QString &proposed, const QString &filter)
{
    // Without an askFileName the result is empty, which the callers treat as a cancel.
    return askFileName ? askFileName(title, proposed, filter) : QString();
}

void StatsTab::BtnExpCsvClick() { exportTable(false); }

void StatsTab::BtnExpXlsxClick() { exportTable(true); }

void StatsTab::exportTable(bool xlsx)
{
    // The model is empty before the first read or after a failed one; once figures are shown it
    // holds at least the totals line.
    if (Model->rowCount() == 0) {
        QMessageBox::information(this, QStringLiteral("Статистика"), stats_text::nothingShown);
        return;
    }
    const QString ext = xlsx ? QStringLiteral("xlsx") : QStringLiteral("csv");
    // The proposed name is built from the date fields as they are now, e.g.
    // stats_2026_02_01_2026_02_28.csv.
    const QString proposed = QStringLiteral("stats_%1_%2.%3")
                                 .arg(DTfrom->date().toString(QStringLiteral("yyyy_MM_dd")),
                                      DTto->date().toString(QStringLiteral("yyyy_MM_dd")), ext);
    const QString path = chooseFile(QStringLiteral("Задайте имя файла для сохранения статистики"), proposed,
                                    QStringLiteral("%1 (*.%1)").arg(ext));
    if (path.isEmpty())
        return;
    // Both writers get the figures, view and grouping recorded at the last read. A failure shows
    // the message for the format being written.
    if (xlsx ? !WriteStatsXlsx(path, m_rows, m_total, m_shownByMailing, m_shownGrouping)
             : !WriteStatsCsv(path, m_rows, m_total, m_shownByMailing, m_shownGrouping, kRu))
        QMessageBox::critical(this, QStringLiteral("Ошибка"), xlsx ? xlsx_text::fileError : stats_text::csvFailed);
}

void StatsTab::BtnExpPngClick()
{
    if (Model->rowCount() == 0) {
        QMessageBox::information(this, QStringLiteral("Статистика"), stats_text::nothingShown);
        return;
    }
    const QString proposed = QStringLiteral("stats_%1_%2.png")
                                 .arg(DTfrom->date().toString(QStringLiteral("yyyy_MM_dd")),
                                      DTto->date().toString(QStringLiteral("yyyy_MM_dd")));
    const QString path = chooseFile(QStringLiteral("Задайте имя файла для сохранения диаграммы"), proposed,
                                    QStringLiteral("png (*.png)"));
    if (path.isEmpty())
        return;
    // The chart is saved with pngHeading's lines above it; false from savePng shows pngFailed.
    if (!Chart->savePng(path, pngHeading()))
        QMessageBox::critical(this, QStringLiteral("Ошибка"), stats_text::pngFailed);
}

QStringList StatsTab::pngHeading() const
{
    // What the figures are, as they were read, not as the fields may read now.
    const QString f = QStringLiteral("dd.MM.yyyy");
    // The grouping is named only in the period view, because the mailing view has no grouping.
    const QString view = m_shownByMailing ? QStringLiteral("по рассылкам")
                         : m_shownGrouping == StatsGrouping::Week  ? QStringLiteral("по неделям")
                         : m_shownGrouping == StatsGrouping::Month ? QStringLiteral("по месяцам")
                                                                   : QStringLiteral("по дням");
    // The user name comes from the current settings, trimmed.
    return {QStringLiteral("Статистика отправленных СМС"),
            QStringLiteral("Период: %1 – %2, %3").arg(m_shownFrom.toString(f), m_shownTo.toString(f), view),
            QStringLiteral("Пользователь: %1").arg(Trimmed(MainSettings.DBFBusername))};
}

// row indexes the model, whose data lines match m_rows one to one. A row outside them, or an unset
// openMailing, also opens nothing.
void StatsTab::GridActivated(int row)
{
    // The totals line and the period view open nothing.
    if (!m_shownByMailing || row < 0 || row >= m_rows.size() || !openMailing)
        return;
    // The refresh after it reads again with the current fields and view; if that read fails, the
    // table is cleared.
    openMailing(m_rows[row].mailingId);
    // The mailing may have been changed or deleted meanwhile.
    RefreshStats();
}

} // namespace tlvx
