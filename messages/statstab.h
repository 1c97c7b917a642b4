#pragma once
// The statistics tab: a period, its figures by day, week or month (or by mailing) as a chart, a
// table and totals, the user's balance, and export of the table to CSV and of the chart to PNG.
#include "messages/statsops.h"

#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace tlvx {

class StatsChartView;

class StatsTab : public QWidget {
    Q_OBJECT
public:
    explicit StatsTab(QWidget *parent = nullptr);

    // Opens the mailing edit dialog for a mailing ID; set by the main window (the dialog lives in
    // a subsystem above this one).
    std::function<void(qint64 mailingId)> openMailing;
    // Asks for a file name (CSV or PNG); replaced by tests.
    std::function<QString(const QString &title, const QString &proposed, const QString &filter)> askFileName;

    QDateEdit *DTfrom;
    QDateEdit *DTto;
    QComboBox *CbGrouping; // по дням, по неделям, по месяцам
    QComboBox *CbView;     // по периодам, по рассылкам
    QPushButton *BtnShow;
    QPushButton *BtnExpCsv;
    QPushButton *BtnExpXlsx;
    QPushButton *BtnExpPng;
    StatsChartView *Chart;
    QTableView *Grid;
    QStandardItemModel *Model;
    QLabel *LblOutgoing;
    QLabel *LblBalance;

    // The period back to the current month, by day.
    void resetPeriod(const QDate &today);
    // Reads the figures of the chosen period and view and shows them; false when the read failed
    // (the figures are then cleared, after the failure box).
    bool RefreshStats();
    void BtnExpCsvClick();
    void BtnExpXlsxClick();
    void BtnExpPngClick();
    // The lines above the exported chart: what, the period shown and how, whose.
    QStringList pngHeading() const;
    void GridActivated(int row);

    bool byMailing() const;
    StatsGrouping grouping() const;
    const QVector<StatsRow> &shownRows() const { return m_rows; }
    const StatsRow &shownTotal() const { return m_total; }

private:
    void showFigures(const QVector<StatsRow> &rows, const StatsRow &total);
    void clearShown();
    QString chooseFile(const QString &title, const QString &proposed, const QString &filter);
    void exportTable(bool xlsx);

    QVector<StatsRow> m_rows;
    StatsRow m_total;
    bool m_shownByMailing = false;
    StatsGrouping m_shownGrouping = StatsGrouping::Day;
    QDate m_shownFrom;
    QDate m_shownTo;
};

namespace stats_text {
inline const QString waitText = QStringLiteral("Считаем статистику...");
inline const QString readFailed = QStringLiteral("Не удалось посчитать статистику.");
inline const QString badPeriod = QStringLiteral("Дата начала периода позже даты конца.");
inline const QString csvFailed = QStringLiteral("Не удалось записать файл CSV.");
inline const QString pngFailed = QStringLiteral("Не удалось записать файл PNG.");
inline const QString nothingShown = QStringLiteral("Нет данных для выгрузки: сначала покажите статистику.");
inline const QString balanceUnknown = QStringLiteral("Баланс: недоступен");
} // namespace stats_text

} // namespace tlvx
