#pragma once
// The guide grid: one scroll area painting only the rows in view (no widget per row or
// programme), a fixed ruler and channel column, tiles entered at the left edge by bisection.
#include <QAbstractScrollArea>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "core/guide/guide_model.h"

namespace zelvo::host {
class Clock;
}

namespace zelvo::guide_ui {

class LogoStore;

class GuideView : public QAbstractScrollArea {
    Q_OBJECT
public:
    using ScheduledFn = std::function<guide::Scheduled(const guide::GuideRow&, const guide::EpgProgram&)>;
    GuideView(LogoStore* logos, ScheduledFn scheduled, const host::Clock& clock, QWidget* parent = nullptr);

    // Keeps the horizontal position when the view already had rows.
    void set_rows(std::vector<guide::GuideRow> rows, double t0, double t1);
    const std::vector<guide::GuideRow>& rows() const { return rows_; }
    double t0() const { return t0_; }
    double t1() const { return t1_; }

    std::optional<guide::Sel> selected() const { return sel_; }
    const guide::GuideRow* selected_row() const;
    const guide::EpgProgram* selected_program() const;
    void select(int row, int prog, bool scroll);
    void clear_selection();
    // In row (clamped): on air now, else the next to end, else the last.
    void select_now(int row);
    void scroll_to_time(double t, double lead_minutes = 30);
    void ensure_visible();

    guide::Geometry geometry() const;
    double x_of(double t) const { return geometry().x_of(t); }
    double t_of(double x) const { return geometry().t_of(x); }
    int y_of(int row) const { return geometry().y_of(row); }
    std::pair<double, double> visible_span() const { return geometry().visible_span(); }
    // The programme under a viewport point.
    std::optional<guide::Sel> hit(QPoint pos) const;
    // A tile's rectangle in viewport coordinates (tests and the menu key).
    QRectF tile_rect(int row, int prog) const;
    int current_row() const;
    double now() const;

    // Time the last paint took (benchmarks).
    double last_paint_ms() const { return last_paint_ms_; }

signals:
    void selectionChanged();
    void activated();
    void menuRequested(QPoint global_pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void update_scrollbars();
    void paint_tile(QPainter& p, const guide::GuideRow& row, int r, int i, int top, double now);

    LogoStore* logos_;
    ScheduledFn scheduled_;
    const host::Clock& clock_;
    std::vector<guide::GuideRow> rows_;
    double t0_ = 0;
    double t1_ = 0;
    std::optional<guide::Sel> sel_;
    std::optional<guide::Sel> hover_;
    QTimer repaint_;
    double last_paint_ms_ = 0;
};

}  // namespace zelvo::guide_ui
