#pragma once
// The animated spectrum shown on the main screen instead of the video while a sound-only file
// plays. It draws an animation, not the real sound spectrum.
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace zelvo {

class AudioVisualizerWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBars = 52;
    static constexpr double kDefaultStrength = 0.58;

    explicit AudioVisualizerWidget(QWidget* parent = nullptr);

    void set_active(bool active);
    void set_paused(bool paused);
    void force_frame();
    void set_media_info(const QString& title, const QString& subtitle);
    void set_strength(double value);
    // The playback sync's extra step between ticks.
    void advance_phase(double step);

    bool active() const { return active_; }
    bool paused() const { return paused_; }
    double phase() const { return phase_; }
    double strength() const { return strength_; }
    const QString& title() const { return title_; }
    const QString& subtitle() const { return subtitle_; }
    bool animating() const { return timer_->isActive(); }
    // strength × 0.34 paused, × 1.0 playing, × 0.20 stopped.
    double amplitude() const;
    QString state_text() const;
    // Height driver of bar i of n at the phase, 0..1.
    static double bar_value(int i, int n, double phase);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void update_timer();
    void tick();

    QTimer* timer_;
    QElapsedTimer clock_;
    double phase_ = 0.0;
    double strength_ = kDefaultStrength;
    bool active_ = false;
    bool paused_ = false;
    QString title_;
    QString subtitle_;
};

}  // namespace zelvo
