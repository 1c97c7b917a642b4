#pragma once
// Charts of the message statistics (Qt Charts). Colours from a palette that colour-blind readers
// tell apart (blue, orange, grey...), never red against green alone; every bar carries a legend.
#include "messages/statsops.h"

#include <QChartView>
#include <QStringList>

class QBarSet;
class QBarCategoryAxis;
class QLineSeries;
class QValueAxis;

namespace tlvx {

namespace stats_colors {
inline constexpr QRgb delivered = 0x0072B2;   // blue
inline constexpr QRgb undelivered = 0xE69F00; // orange
inline constexpr QRgb noreport = 0xAAAAAA;    // grey
inline constexpr QRgb waiting = 0x56B4E9;     // sky blue
inline constexpr QRgb drafts = 0xF0E442;      // yellow
inline constexpr QRgb errors = 0xCC79A7;      // reddish purple
inline constexpr QRgb cost = 0x000000;        // black line
} // namespace stats_colors

// Delivered, not delivered and no report stacked per period (or mailing), with the cost as a
// line on its own axis at the right.
class StatsChartView : public QChartView {
    Q_OBJECT
public:
    explicit StatsChartView(QWidget *parent = nullptr);
    void setFigures(const QStringList &categories, const QVector<StatsRow> &rows);
    void clearFigures();
    bool savePng(const QString &path);

    // For tests and the legend: the three stacked sets and the cost line.
    QBarSet *deliveredSet() const { return m_delivered; }
    QBarSet *undeliveredSet() const { return m_undelivered; }
    QBarSet *noreportSet() const { return m_noreport; }
    QLineSeries *costLine() const { return m_cost; }
    QStringList categories() const;

private:
    QBarSet *m_delivered;
    QBarSet *m_undelivered;
    QBarSet *m_noreport;
    QLineSeries *m_cost;
    QBarCategoryAxis *m_axisX;
    QValueAxis *m_axisCount;
    QValueAxis *m_axisCost;
};

// One mailing at a glance: delivered, not delivered, no report, waiting, drafts, errors.
class MailingChartView : public QChartView {
    Q_OBJECT
public:
    explicit MailingChartView(QWidget *parent = nullptr);
    void setCounts(const MailingCounts &counts);
    void clearCounts();
    // The bar heights in the order above.
    QVector<qint64> values() const;

private:
    QList<QBarSet *> m_sets;
    QValueAxis *m_axis;
};

} // namespace tlvx
