#pragma once
// The equalizer curve: ten points dragged, wheeled, double-clicked or moved with the arrow keys,
// each within ±15 dB in half-dB steps; the final curve (tone, profile, dialogue) dashed behind.
#include <QWidget>
#include <array>
#include <optional>

namespace zelvo {

class EqCurveWidget final : public QWidget {
    Q_OBJECT
public:
    static constexpr double DB_RANGE = 15.0;
    using Values = std::array<double, 10>;

    explicit EqCurveWidget(QWidget* parent = nullptr);
    const Values& values() const { return values_; }
    void set_values(const Values& values, bool emit_changed = false);
    void set_total(const std::optional<Values>& total);
    void setEnabledLook(bool on);
    int selected() const { return selected_; }

    // Geometry, for the painter and for tests that press where a user would.
    QRectF plot() const;
    QPointF point_of(int band) const;
    double value_at_y(double y) const;
    int nearest_band(double x) const;

signals:
    void changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void set_band(int band, double value);

    Values values_{};
    std::optional<Values> total_;
    bool enabled_look_ = true;
    int selected_ = 0;
    int dragging_ = -1;
    int hover_ = -1;
};

}  // namespace zelvo
