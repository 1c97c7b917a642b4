#include "messages/statschart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QGraphicsLayout>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace tlvx {

namespace {
QBarSet *barSet(const QString &label, QRgb color, Qt::BrushStyle pattern = Qt::SolidPattern)
{
    auto *set = new QBarSet(label);
    set->setColor(QColor(color));
    set->setBorderColor(QColor(color).darker(140));
    if (pattern != Qt::SolidPattern)
        set->setBrush(QBrush(QColor(color), pattern));
    return set;
}

QChart *plainChart()
{
    auto *chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setBackgroundRoundness(0);
    // Axis labels as the tables write numbers: decimal comma, digits grouped.
    chart->setLocalizeNumbers(true);
    chart->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    return chart;
}

// The smallest of 1, 2 and 5 times a power of ten not below raw.
double roundStep(double raw)
{
    if (!(raw > 0))
        return 1;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw * (1 - 1e-9))
            return m * power;
    return 10 * power;
}

AxisScale scaleFor(double want, double minStep)
{
    AxisScale s;
    // About five intervals; the top a whole number of them.
    s.step = std::max(minStep, roundStep(want / 5));
    s.top = std::max(1.0, std::ceil(want / s.step - 1e-9)) * s.step;
    s.decimals = s.step >= 1 ? 0 : int(std::ceil(-std::log10(s.step) - 1e-9));
    return s;
}

// Fixed ticks on the scale's steps: Qt then labels exactly the multiples of the step.
void applyScale(QValueAxis *axis, const AxisScale &s)
{
    axis->setTickType(QValueAxis::TicksFixed);
    axis->setRange(0, s.top);
    axis->setTickCount(s.ticks());
}
} // namespace

AxisScale CountAxisScale(qint64 most, double room)
{
    return scaleFor(std::max(1.0, double(std::max<qint64>(most, 0)) * room), 1);
}

AxisScale CostAxisScale(double most)
{
    return scaleFor(most > 0 ? most * 1.1 : 1.0, 0);
}

// Built on its own chart: a view made without one makes a default chart that setChart would
// only release, never delete.
StatsChartView::StatsChartView(QWidget *parent)
    : QChartView(plainChart(), parent)
{
    setObjectName(QStringLiteral("StatsChart"));
    setRenderHint(QPainter::Antialiasing);
    QChart *chart = this->chart();
    // The second set is hatched as well as coloured, so it stands out in grey print too.
    m_delivered = barSet(QStringLiteral("Доставлено"), stats_colors::delivered);
    m_undelivered = barSet(QStringLiteral("Не доставлено"), stats_colors::undelivered, Qt::BDiagPattern);
    m_noreport = barSet(QStringLiteral("Нет отчета"), stats_colors::noreport);
    auto *bars = new QStackedBarSeries;
    bars->append({m_delivered, m_undelivered, m_noreport});
    m_cost = new QLineSeries;
    m_cost->setName(QStringLiteral("Стоимость"));
    QPen pen(QColor(stats_colors::cost));
    pen.setWidth(2);
    m_cost->setPen(pen);
    m_cost->setPointsVisible(true);
    chart->addSeries(bars);
    chart->addSeries(m_cost);

    m_axisX = new QBarCategoryAxis;
    m_axisCount = new QValueAxis;
    // Localized labels take only the "%.Nf" form ("%d" prints nothing); whole steps keep it true.
    m_axisCount->setLabelFormat(QStringLiteral("%.0f"));
    m_axisCount->setTitleText(QStringLiteral("смс"));
    m_axisCost = new QValueAxis;
    m_axisCost->setTitleText(QStringLiteral("стоимость"));
    chart->addAxis(m_axisX, Qt::AlignBottom);
    chart->addAxis(m_axisCount, Qt::AlignLeft);
    chart->addAxis(m_axisCost, Qt::AlignRight);
    bars->attachAxis(m_axisX);
    bars->attachAxis(m_axisCount);
    m_cost->attachAxis(m_axisX);
    m_cost->attachAxis(m_axisCost);
    setMinimumHeight(200);
    clearFigures();
}

void StatsChartView::clearFigures() { setFigures({}, {}); }

void StatsChartView::setFigures(const QStringList &categories, const QVector<StatsRow> &rows)
{
    for (QBarSet *s : {m_delivered, m_undelivered, m_noreport})
        if (s->count() > 0)
            s->remove(0, s->count());
    m_cost->clear();
    m_axisX->clear();
    m_axisX->append(categories);
    // Many narrow bars: labels stand upright so they do not run into each other.
    m_axisX->setLabelsAngle(categories.size() > 12 ? -90 : 0);
    qint64 top = 0;
    double topCost = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const StatsRow &r = rows[i];
        m_delivered->append(double(r.delivered));
        m_undelivered->append(double(r.undelivered));
        m_noreport->append(double(r.noreport));
        m_cost->append(i, r.cost.approx());
        top = std::max(top, r.sent);
        topCost = std::max(topCost, r.cost.approx());
    }
    // Room above the tallest bar.
    applyScale(m_axisCount, CountAxisScale(top));
    const AxisScale cost = CostAxisScale(topCost);
    m_axisCost->setLabelFormat(QStringLiteral("%.%1f").arg(cost.decimals));
    applyScale(m_axisCost, cost);
}

QStringList StatsChartView::categories() const { return m_axisX->categories(); }

QImage StatsChartView::pngImage(const QStringList &heading)
{
    const QImage chart = grab().toImage();
    QFont first = font();
    first.setBold(true);
    first.setPointSizeF(first.pointSizeF() * 1.2);
    const QFontMetrics firstMetrics(first);
    const QFontMetrics otherMetrics(font());
    const int margin = 8;
    int height = margin;
    for (int i = 0; i < heading.size(); ++i)
        height += (i == 0 ? firstMetrics : otherMetrics).lineSpacing();
    height += margin;
    QImage image(chart.width(), height + chart.height(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::black);
    int y = margin;
    for (int i = 0; i < heading.size(); ++i) {
        const QFontMetrics &m = i == 0 ? firstMetrics : otherMetrics;
        p.setFont(i == 0 ? first : font());
        p.drawText(QRect(margin, y, chart.width() - 2 * margin, m.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                   heading.at(i));
        y += m.lineSpacing();
    }
    p.drawImage(0, height, chart);
    p.end();
    // Also as the file's own text, for whoever files the picture away.
    if (!heading.isEmpty())
        image.setText(QStringLiteral("Title"), heading.first());
    if (heading.size() > 1)
        image.setText(QStringLiteral("Description"), heading.mid(1).join(QLatin1Char('\n')));
    return image;
}

bool StatsChartView::savePng(const QString &path, const QStringList &heading)
{
    return pngImage(heading).save(path, "PNG");
}

// Built on its own chart: a view made without one makes a default chart that setChart would
// only release, never delete.
MailingChartView::MailingChartView(QWidget *parent)
    : QChartView(plainChart(), parent)
{
    setObjectName(QStringLiteral("MailingChart"));
    setRenderHint(QPainter::Antialiasing);
    QChart *chart = this->chart();
    auto *series = new QBarSeries;
    const struct {
        const char *label;
        QRgb color;
        Qt::BrushStyle pattern;
    } sets[] = {{"Доставлено", stats_colors::delivered, Qt::SolidPattern},
                {"Не доставлено", stats_colors::undelivered, Qt::BDiagPattern},
                {"Нет отчета", stats_colors::noreport, Qt::SolidPattern},
                {"В очереди", stats_colors::waiting, Qt::SolidPattern},
                {"Черновики", stats_colors::drafts, Qt::Dense4Pattern},
                {"Ошибки", stats_colors::errors, Qt::SolidPattern}};
    for (const auto &s : sets) {
        QBarSet *set = barSet(QString::fromUtf8(s.label), s.color, s.pattern);
        set->append(0);
        set->setLabelColor(Qt::black);
        series->append(set);
        m_sets.append(set);
    }
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    series->setLabelsFormat(QStringLiteral("@value"));
    chart->addSeries(series);
    auto *x = new QBarCategoryAxis;
    x->append(QStringLiteral(" "));
    x->setVisible(false);
    m_axis = new QValueAxis;
    m_axis->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(m_axis, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(m_axis);
    chart->legend()->setAlignment(Qt::AlignRight);
    setMinimumSize(260, 150);
    clearCounts();
}

void MailingChartView::clearCounts() { setCounts({}); }

void MailingChartView::setCounts(const MailingCounts &c)
{
    const qint64 v[] = {c.delivered, c.undelivered, c.noreport, c.waiting, c.drafts, c.errors};
    qint64 top = 0;
    for (int i = 0; i < m_sets.size(); ++i) {
        m_sets[i]->replace(0, double(v[i]));
        top = std::max(top, v[i]);
    }
    // Room above the tallest bar for its label.
    applyScale(m_axis, CountAxisScale(top, 1.15));
}

QVector<qint64> MailingChartView::values() const
{
    QVector<qint64> out;
    for (const QBarSet *s : m_sets)
        out.append(qint64(s->at(0)));
    return out;
}

} // namespace tlvx
