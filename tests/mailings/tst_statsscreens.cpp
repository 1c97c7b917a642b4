// The statistics tab and the chart of the mailing edit dialog, driven in the main window on the
// offscreen platform against the hand-counted fixture of the statistics operations.
#include "support/mainwin.h"
#include "mailings/mod_rasedit.h"
#include "messages/statschart.h"
#include "messages/statstab.h"
#include "messages/statsfixture.h"
#include "support/modal.h"

#include <QBarSet>
#include <QComboBox>
#include <QGraphicsTextItem>
#include <QDateEdit>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace tlvx;
using namespace statsfixture;

namespace {
// Collects the text of every column of one row, left to right; each cell of the row must hold an
// item, since a missing one comes back null and is dereferenced here.
QStringList rowTexts(QStandardItemModel *m, int row)
{
    QStringList out;
    for (int c = 0; c < m->columnCount(); ++c)
        out << m->item(row, c)->text();
    return out;
}

// Reads a bar set's values in category order so that a whole set can be compared against a plain
// list.
QList<double> setValues(const QBarSet *s)
{
    QList<double> out;
    for (int i = 0; i < s->count(); ++i)
        out << s->at(i);
    return out;
}

// The numbers an axis shows as drawn, bottom up: the chart's own label items left or right of
// the plot area.
QStringList axisLabels(QChartView *view, Qt::Alignment side)
{
    // Accepts text made only of digits, commas, non-breaking spaces or spaces, so titles and
    // category names drop out while grouped values such as 1 000 or 0,2 remain; static so it is
    // compiled once.
    static const QRegularExpression number(QStringLiteral("^[0-9,\\x{00A0} ]+$"));
    const QRectF plot = view->chart()->plotArea();
    QList<QPair<double, QString>> found;
    for (QGraphicsItem *item : view->scene()->items()) {
        auto *label = dynamic_cast<QGraphicsTextItem *>(item);
        if (!label || !label->isVisible() || !number.match(label->toPlainText()).hasMatch())
            continue;
        const QRectF at = label->sceneBoundingRect();
        // One pixel of tolerance: a left-axis label must end no more than a pixel right of the
        // plot's left edge, and a right-axis label must start no more than a pixel left of the
        // plot's right edge.
        if (side == Qt::AlignLeft ? at.right() <= plot.left() + 1 : at.left() >= plot.right() - 1)
            found << qMakePair(-at.center().y(), label->toPlainText());
    }
    std::sort(found.begin(), found.end());
    QStringList out;
    for (const auto &f : found)
        out << f.second;
    return out;
}

// Keeps only tabs that are both visible and enabled, which is what the navigation test expects to
// be left as the single statistics tab.
QStringList visibleTabs(TFrmSMSClient1 &w)
{
    QStringList names;
    for (int i = 0; i < w.PCMain->count(); ++i)
        if (w.PCMain->isTabVisible(i) && w.PCMain->isTabEnabled(i))
            names << w.PCMain->tabText(i);
    return names;
}
} // namespace

class TestStatsScreens : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Owned by the test: init releases it from the returned pointer and cleanup deletes it.
    MainWindow *m_main = nullptr;
    // Borrowed from the main window and never deleted here; it dies with m_main.
    StatsTab *m_tab = nullptr;
    // The ids that fill() returns for the fixture's mailings, m1 and m2, used to build expected
    // rows and to open mailings.
    Ids m_ids;

    // The trailing slash matters because the settings file and the main window are both given this
    // folder with the separator already appended.
    QString folder() const { return m_dir.path() + QLatin1Char('/'); }

    // Sets every field before clicking, so each read uses all four. The grouping index is the enum
    // value itself, so the combo's items must follow StatsGrouping's order; view index 1 is by
    // mailing and 0 is by date.
    void showPeriod(const QDate &from, const QDate &to, StatsGrouping by, bool byMailing = false)
    {
        m_tab->DTfrom->setDate(from);
        m_tab->DTto->setDate(to);
        m_tab->CbGrouping->setCurrentIndex(int(by));
        m_tab->CbView->setCurrentIndex(byMailing ? 1 : 0);
        m_tab->BtnShow->click();
    }

private slots:
    // Runs once: writes the settings file for TUSER1 into the temporary folder that every test's
    // main window opens.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(WriteSettingsFile(folder(), QLatin1String(SettingsFileName), testenv::settingsFor(QStringLiteral("TUSER1")),
                                  SettingsKindClient));
    }

    // Runs before each test. It wipes and refills the fixture so that writes made by one test,
    // such as the balance row, never reach the next.
    void init()
    {
        testenv::wipeUserData();
        m_ids = fill();
        m_main = testenv::openMainWindow(folder()).release();
        QVERIFY(m_main->IBDBFBsms.isOpen());
        m_main->show();
        m_tab = m_main->statsTab;
        // Its buttons work only while the tab is the one shown.
        m_main->XPBarSMSpanelItems4Click();
    }

    void cleanup()
    {
        delete m_main;
        m_main = nullptr;
    }

    void navigationShowsTheTabOnTheCurrentMonth()
    {
        // Starts on another panel so that clicking item 4 is a real switch that must reset the
        // dates.
        m_main->XPBarSMSpanelItems0Click();
        QToolButton *item = m_main->XPBarSMSpanel->item(4);
        QVERIFY(item);
        // The '&' is removed because it is the button's mnemonic marker and not part of the shown
        // name.
        QCOMPARE(item->text().remove(QLatin1Char('&')), QStringLiteral("Статистика"));
        item->click();
        QCOMPARE(visibleTabs(*m_main), QStringList{QStringLiteral("Статистика")});
        const QDate today = QDate::currentDate();
        QCOMPARE(m_tab->DTfrom->date(), QDate(today.year(), today.month(), 1));
        QCOMPARE(m_tab->DTto->date(), QDate(today.year(), today.month(), today.daysInMonth()));
        // One row a day of the month, then the totals.
        QCOMPARE(m_tab->Model->rowCount(), today.daysInMonth() + 1);
        QCOMPARE(m_tab->Model->item(today.daysInMonth(), 0)->text(), QStringLiteral("Итого"));
    }

    void daysTableChartAndTotals()
    {
        // kFrom to kTo covers 30.01 to 01.02: three day rows plus totals, hence four rows, with
        // the totals at index 3.
        showPeriod(kFrom, kTo, StatsGrouping::Day);
        QStandardItemModel *m = m_tab->Model;
        QCOMPARE(m->rowCount(), 4);
        QCOMPARE(rowTexts(m, 1), (QStringList{"31.01.2026", "3", "6", "1", "1", "1", "3,60002", "1"}));
        QCOMPARE(rowTexts(m, 3), (QStringList{"Итого", "7", "10", "4", "1", "2", "5,05679", "2"}));
        QVERIFY(m->item(3, 0)->font().bold());

        StatsChartView *chart = m_tab->Chart;
        QCOMPARE(chart->categories(), (QStringList{"30.01", "31.01", "01.02"}));
        QCOMPARE(setValues(chart->deliveredSet()), (QList<double>{2, 1, 1}));
        QCOMPARE(setValues(chart->undeliveredSet()), (QList<double>{0, 1, 0}));
        QCOMPARE(setValues(chart->noreportSet()), (QList<double>{0, 1, 1}));
        // One cost point for each category; point 1 is 31.01, matching that row's cost.
        QCOMPARE(chart->costLine()->count(), 3);
        QCOMPARE(chart->costLine()->at(1).y(), 3.60002);
        QCOMPARE(m_tab->LblOutgoing->text(),
                 QStringLiteral("Исходящие, созданные за период: в очереди 2, черновики 1, ошибки 1"));

        // The totals line keeps its meaning by month: the same figures in two rows, each month
        // named by the days of it the period covers.
        showPeriod(kFrom, kTo, StatsGrouping::Month);
        // The period crosses a month boundary, so there are two partial months plus totals.
        QCOMPARE(m->rowCount(), 3);
        // The month row sums its days: 31.01 alone has 3, so 30.01 has 2, giving 5; the totals of
        // 7 then leave 2 for 01.02.
        QCOMPARE(rowTexts(m, 0), (QStringList{"30.01.2026 – 31.01.2026", "5", "8", "3", "1", "1", "3,72347", "1"}));
        QCOMPARE(m->item(1, 0)->text(), QStringLiteral("01.02.2026 – 01.02.2026"));
        QCOMPARE(rowTexts(m, 2).mid(1), (QStringList{"7", "10", "4", "1", "2", "5,05679", "2"}));
        QCOMPARE(chart->categories(), (QStringList{"30.01–31.01", "01.02–01.02"}));
        // Starting on the first of January covers the whole month, so the row is named by the
        // month and the chart category by month number.
        showPeriod(QDate(2026, 1, 1), kTo, StatsGrouping::Month);
        QCOMPARE(m->item(0, 0)->text(), QStringLiteral("январь 2026"));
        QCOMPARE(chart->categories().first(), QStringLiteral("01.2026"));
    }

    void balanceBesideTheTotals()
    {
        msgfixture::asSysdba([](fb::Transaction &tr) {
            // Update-or-insert matching IDUS works whether or not the fixture already has a row
            // for TUSER1.
            fb::Statement(tr, QStringLiteral("update or insert into SMSUSERS (IDUS, ACCBAL) values ('TUSER1', '98765.4321') "
                                             "matching (IDUS)"))
                .execute();
        });
        showPeriod(kFrom, kTo, StatsGrouping::Day);
        const QLocale ru(QLocale::Russian, QLocale::Russia);
        // The expected text uses '_' as a placeholder for the Russian locale's group separator, so
        // the check holds whatever character that locale uses.
        QCOMPARE(m_tab->LblBalance->text(), QStringLiteral("Баланс: 98_765,4321").replace(QLatin1Char('_'), ru.groupSeparator()));
        msgfixture::asSysdba(
            [](fb::Transaction &tr) { fb::Statement(tr, QStringLiteral("delete from SMSUSERS where IDUS = 'TUSER1'")).execute(); });
        showPeriod(kFrom, kTo, StatsGrouping::Day);
        // With the user's row gone, the label falls back to the unknown-balance text rather than
        // keeping the old figure.
        QCOMPARE(m_tab->LblBalance->text(), stats_text::balanceUnknown);
    }

    void badPeriodAndFailedRead()
    {
        QString text;
        // The capture is armed before the action that raises the box, so the modal box is handled
        // instead of blocking the test.
        testenv::answerNextMessageBox(&text);
        // The from and to dates are swapped, so from is later than to.
        showPeriod(kTo, kFrom, StatsGrouping::Day);
        QCOMPARE(text, stats_text::badPeriod);

        showPeriod(kFrom, kTo, StatsGrouping::Day);
        QCOMPARE(m_tab->Model->rowCount(), 4);
        // The good settings are copied so the wrong password can be undone; they are restored
        // before the message is checked.
        const main_settings_rec_type good = MainSettings;
        MainSettings.DBFBpwd = QStringLiteral("wrong");
        text.clear();
        testenv::answerNextMessageBox(&text);
        // RefreshStats reports a failed read by returning false.
        QVERIFY(!m_tab->RefreshStats());
        MainSettings = good;
        QVERIFY2(text.startsWith(stats_text::readFailed), qPrintable(text));
        // Nothing stays on screen that was not read for these dates.
        QCOMPARE(m_tab->Model->rowCount(), 0);
        QCOMPARE(m_tab->Chart->categories(), QStringList());
    }

    void byMailingOpensTheEditDialogWithItsChart()
    {
        // By mailing there are two mailing rows plus totals; m2 comes before m1.
        showPeriod(kFrom, kTo, StatsGrouping::Day, true);
        QStandardItemModel *m = m_tab->Model;
        QCOMPARE(m->rowCount(), 3);
        QCOMPARE(rowTexts(m, 0).mid(0, 2), (QStringList{QString::number(m_ids.m2), "Новости"}));
        // From column 3 on, this row's figures are those of m1, the second row.
        QCOMPARE(rowTexts(m, 1).mid(3), (QStringList{"2", "4", "1", "0", "1", "2,50002", "1", "0", "1"}));
        QCOMPARE(m_tab->Chart->categories(), (QStringList{QStringLiteral("[%1] Новости").arg(m_ids.m2),
                                                          QStringLiteral("[%1] Акция").arg(m_ids.m1)}));

        QString name;
        QVector<qint64> chart;
        // Anything other than the edit dialog records its class name and box text, so the
        // comparison below shows what opened instead, and is closed so the test cannot hang.
        testenv::onNextModal([&](QWidget *w) {
            auto *dlg = qobject_cast<TFrmRasEdit *>(w);
            if (!dlg) {
                auto *box = qobject_cast<QMessageBox *>(w);
                name = QLatin1String(w->metaObject()->className()) + QLatin1Char(' ') + (box ? box->text() : QString());
                w->close();
                return;
            }
            name = dlg->RasName->text();
            // Values are taken before the close button is clicked.
            chart = dlg->RasChart->values();
            dlg->BtnClose->click();
        });
        QTableView *grid = m_tab->Grid;
        // The view's own double-click signal (synthetic mouse double clicks do not reach it offscreen).
        emit grid->doubleClicked(m->index(1, 1));
        QCOMPARE(name, QStringLiteral("Акция"));
        // The whole mailing: the message sent before the period is delivered too.
        QCOMPARE(chart, (QVector<qint64>{2, 0, 1, 1, 0, 1}));
        // The figures were read again after the dialog.
        QCOMPARE(m->rowCount(), 3);

        // The totals line opens nothing; a mailing deleted meanwhile is reported.
        bool opened = false;
        // The opener is replaced with a recorder, so opening the totals row by mistake shows up
        // without any dialog.
        m_tab->openMailing = [&](qint64) { opened = true; };
        m_tab->GridActivated(2);
        QVERIFY(!opened);
        QString text;
        testenv::answerNextMessageBox(&text);
        // An id built to differ from both fixture mailings, so the lookup finds nothing.
        m_main->OpenMailingById(m_ids.m1 + m_ids.m2 + 1000);
        QCOMPARE(text, QStringLiteral("Рассылка не найдена: возможно, она уже удалена."));
    }

    void dialogChartFollowsTheMailing()
    {
        // Parented to the main window but deleted explicitly at the end of the test.
        auto *dlg = new TFrmRasEdit(m_main->procList(), m_main);
        dlg->EditedMailingId = QString::number(m_ids.m2);
        // RefreshFigures rereads the figures for whichever id EditedMailingId holds at the time of
        // the call.
        QVERIFY(dlg->RefreshFigures());
        QCOMPARE(dlg->RasChart->values(), (QVector<qint64>{0, 1, 0, 0, 1, 0}));
        QVERIFY(dlg->RasJobReport->toPlainText().startsWith(QStringLiteral("В отправленных: клиенты должны были получить 1 смс")));
        // Another mailing without messages: nothing of the previous one stays.
        dlg->EditedMailingId = QString::number(m_ids.m1 + m_ids.m2 + 1000);
        // Reuses the id that matches no mailing: the figures must drop to zero and not keep m2's.
        QVERIFY(dlg->RefreshFigures());
        QCOMPARE(dlg->RasChart->values(), (QVector<qint64>{0, 0, 0, 0, 0, 0}));
        QCOMPARE(dlg->RasJobReport->toPlainText(), QStringLiteral("В отправленных: ничего.\n\nВ исходящих: ничего."));
        delete dlg;
    }

    // Every label of a count axis is a true whole number, each once; the cost axis writes
    // numbers as the table does (decimal comma, grouped digits).
    void axesLabelTrueNumbers_data()
    {
        QTest::addColumn<qint64>("most");
        QTest::addColumn<double>("cost");
        QTest::addColumn<QStringList>("counts");
        QTest::addColumn<QStringList>("costs");
        // The label items give the locale's non-breaking group separator back as a blank.
        const QString g = QStringLiteral(" ");
        // Counts step by whole numbers, for example a maximum of 6 gives 0 to 8 in steps of 2 and
        // a maximum of 0 still gives 0 and 1. Costs below 1 use one decimal, and 1500 gives steps
        // of 500 with grouped thousands.
        QTest::newRow("six at most") << qint64(6) << 3.5 << QStringList{"0", "2", "4", "6", "8"}
                                     << QStringList{"0", "1", "2", "3", "4"};
        QTest::newRow("five at most") << qint64(5) << 1500.0 << QStringList{"0", "2", "4", "6"}
                                      << QStringList{"0", "500", "1" + g + "000", "1" + g + "500", "2" + g + "000"};
        QTest::newRow("one at most") << qint64(1) << 0.6 << QStringList{"0", "1", "2"}
                                     << QStringList{"0,0", "0,2", "0,4", "0,6", "0,8"};
        QTest::newRow("nothing") << qint64(0) << 0.0 << QStringList{"0", "1"}
                                 << QStringList{"0,0", "0,2", "0,4", "0,6", "0,8", "1,0"};
    }
    void axesLabelTrueNumbers()
    {
        QFETCH(qint64, most);
        QFETCH(double, cost);
        QFETCH(QStringList, counts);
        QFETCH(QStringList, costs);
        // Sized and shown so the chart lays out and creates its label items; QTRY_COMPARE retries
        // while the layout settles.
        StatsChartView view;
        view.resize(700, 400);
        view.show();
        StatsRow r;
        r.sent = most;
        r.delivered = most;
        // The cost goes through text with two decimals, for example 3.5 becomes "3.50".
        r.cost = Decimal::fromText(QString::number(cost, 'f', 2));
        // The second category gets a default-built row, so the first row alone sets the axis
        // ranges.
        view.setFigures({QStringLiteral("a"), QStringLiteral("b")}, {r, StatsRow()});
        QTRY_COMPARE(axisLabels(&view, Qt::AlignLeft).join(QLatin1Char('|')), counts.join(QLatin1Char('|')));
        QTRY_COMPARE(axisLabels(&view, Qt::AlignRight).join(QLatin1Char('|')), costs.join(QLatin1Char('|')));

        // The mailing's chart: a single message does not read 0, 0, 0, 1, 1.
        MailingChartView mailing;
        mailing.resize(400, 250);
        mailing.show();
        MailingCounts c;
        // Only the waiting count is set, so the tallest bar equals most and the axis must show the
        // same labels as the statistics chart.
        c.waiting = most;
        mailing.setCounts(c);
        QTRY_COMPARE(axisLabels(&mailing, Qt::AlignLeft).join(QLatin1Char('|')), counts.join(QLatin1Char('|')));
    }

    void exportsTableAndChart()
    {
        QTemporaryDir out;
        QString asked;
        // No dialog opens: the proposed name is recorded and the file goes into the temporary
        // folder.
        m_tab->askFileName = [&](const QString &, const QString &proposed, const QString &) {
            asked = proposed;
            return out.filePath(proposed);
        };
        QString text;
        // Never shown a period, so exporting must report that nothing is shown.
        StatsTab fresh;
        testenv::answerNextMessageBox(&text);
        fresh.BtnExpCsv->click(); // nothing shown yet
        QCOMPARE(text, stats_text::nothingShown);

        showPeriod(kFrom, kTo, StatsGrouping::Day);
        m_tab->BtnExpCsv->click();
        // The proposed name is built from the shown period's first and last dates.
        QCOMPARE(asked, QStringLiteral("stats_2026_01_30_2026_02_01.csv"));
        QFile csv(out.filePath(asked));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = csv.readAll().split('\n');
        // There are six pieces: the header, three days, the totals at index 4, and an empty piece
        // after the final newline; the trailing \r shows CRLF line ends.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[4], QByteArray("\"\xC8\xF2\xEE\xE3\xEE\";7;10;4;1;2;5,05679;2\r")); // "Итого" in Windows-1251

        // The picture says what it shows: the period shown (not the fields changed since), whose.
        m_tab->DTfrom->setDate(kFrom.addDays(-10));
        m_tab->BtnExpPng->click();
        QCOMPARE(asked, QStringLiteral("stats_2026_01_20_2026_02_01.png"));
        QImage png(out.filePath(asked));
        QVERIFY(!png.isNull());
        QCOMPARE(png.width(), m_tab->Chart->width());
        // The heading is the extra height of the image above the chart's own height.
        const int heading = png.height() - m_tab->Chart->height();
        QVERIFY2(heading > 30, qPrintable(QString::number(heading)));
        QCOMPARE(png.text(QStringLiteral("Title")), QStringLiteral("Статистика отправленных СМС"));
        QCOMPARE(png.text(QStringLiteral("Description")),
                 QStringLiteral("Период: 30.01.2026 – 01.02.2026, по дням\nПользователь: TUSER1"));
        // The heading is drawn, not only stored: dark text on the white strip above the chart.
        int dark = 0;
        // Counts pixels with a grey level below 100 in the heading strip; more than 100 of them
        // means text was painted.
        for (int y = 0; y < heading; ++y)
            for (int x = 0; x < png.width(); ++x)
                dark += qGray(png.pixel(x, y)) < 100 ? 1 : 0;
        QVERIFY2(dark > 100, qPrintable(QString::number(dark)));
    }

    // The chart at the window's smallest size still has room to draw its bars.
    void readableAtMinimumSize()
    {
        // Shows the tab, shrinks the window to its minimum, then fills 31 days so the chart is at
        // its most crowded; the wait lets the layout settle.
        m_main->XPBarSMSpanel->item(4)->click();
        m_main->resize(m_main->minimumSize());
        showPeriod(kFrom, kFrom.addDays(30), StatsGrouping::Day);
        QTest::qWait(50);
        QVERIFY2(m_tab->Chart->height() >= 200, qPrintable(QString::number(m_tab->Chart->height())));
        QVERIFY(m_tab->Chart->chart()->plotArea().height() > 80);
        QVERIFY(m_tab->Chart->chart()->plotArea().width() > 400);
    }
};

// Builds the application and runs each private slot; the moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestStatsScreens)
#include "tst_statsscreens.moc"
