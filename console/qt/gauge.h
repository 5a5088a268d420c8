#pragma once
// The progress display: a horizontal bar from MinValue to MaxValue, navy on silver, with the
// whole percentage centred on it and drawn by exclusive-or so that it stays readable over
// both colours. It repaints only when the whole percentage changes.
#include <QWidget>
#include <cstdint>

class TGauge final : public QWidget {
    Q_OBJECT
public:
    explicit TGauge(QWidget* parent = nullptr);

    std::uint32_t MinValue() const { return 0; }
    std::uint32_t MaxValue() const { return maxValue_; }
    std::uint32_t Progress() const { return progress_; }
    // Clamped to the range.
    void SetProgress(std::uint32_t value);
    // value * 100 / range, rounded down.
    int PercentDone() const;
    // How often the whole percentage has changed since creation (its repaint requests).
    int RepaintRequests() const { return repaintRequests_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::uint32_t maxValue_;
    std::uint32_t progress_ = 0;
    int repaintRequests_ = 0;
};
