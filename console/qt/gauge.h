#pragma once
// The progress display: a horizontal bar, navy on silver, with the whole percentage centred
// on it and drawn by exclusive-or so that it stays readable over both colours. The core
// decides the percentage and hands it over only when it changes; each change repaints.
#include <QWidget>

class TGauge final : public QWidget {
    Q_OBJECT
public:
    explicit TGauge(QWidget* parent = nullptr);

    // 0 to 100; the filled width is proportional to it.
    void SetPercent(int percent);
    int PercentDone() const { return percent_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int percent_ = 0;
};
