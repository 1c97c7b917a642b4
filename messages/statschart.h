#pragma once
// Charts of the message statistics (Qt Charts). Colours from a palette that colour-blind readers
// tell apart (blue, orange, grey...), never red against green alone; every bar carries a legend.
#include "messages/statsops.h"

#include <QChartView>
#include <QImage>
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

// The scale of a chart axis: a top that is a whole number of steps of 1, 2 or 5 times a power
// of ten, with room above most, so every tick falls on a round value.
struct AxisScale {
    double top = 1;
    double step = 1;
    int decimals = 0; // what a tick label needs to show the step
    int ticks() const { return int(top / step + 0.5) + 1; }
};
// Counts: whole steps only, so every label is a true whole number. room: 1.1 leaves a tenth.
AxisScale CountAxisScale(qint64 most, double room = 1.1);
// Money: steps may be fractions (0.2, 0.05).
AxisScale CostAxisScale(double most);

// Delivered, not delivered and no report stacked per period (or mailing), with the cost as a
// line on its own axis at the right.
class StatsChartView : public QChartView {
    Q_OBJECT
public:
    explicit StatsChartView(QWidget *parent = nullptr);
    void setFigures(const QStringList &categories, const QVector<StatsRow> &rows);
    void clearFigures();
    // The chart under its heading lines (what, which period, whose); the lines also go into the
    // file's text fields. False when the file could not be written.
    bool savePng(const QString &path, const QStringList &heading);
    // The chart with its heading, as savePng writes it.
    QImage pngImage(const QStringList &heading);

    // For tests and the legend: the three stacked sets and the cost line.
    QBarSet *deliveredSet() const { return m_delivered; }
    QBarSet *undeliveredSet() const { return m_undelivered; }
    QBarSet *noreportSet() const { return m_noreport; }
    QLineSeries *costLine() const { return m_cost; }
    QValueAxis *countAxis() const { return m_axisCount; }
    QValueAxis *costAxis() const { return m_axisCost; }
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
    QValueAxis *countAxis() const { return m_axis; }

private:
    QList<QBarSet *> m_sets;
    QValueAxis *m_axis;
};

} // namespace tlvx
