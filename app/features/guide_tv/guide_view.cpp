/*
 * Custom-painted scroll area that draws the guide grid: a time ruler across the top, a channel
 * column at the left and one row of programme tiles per guide row. Scroll positions are plain
 * pixels; each paint or hit test takes a fresh Geometry snapshot from the scroll bars, time span
 * and viewport size, and turns times into x and rows into y through it. Selection and hover are
 * optional (row, programme) pairs that are cleared whenever set_rows() replaces the rows. Mouse,
 * wheel and keys move the selection or the scroll position and report back through
 * selectionChanged, activated and menuRequested. A 30-second timer and logo arrivals trigger
 * repaints.
 */
#include "features/guide_tv/guide_view.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

#include "features/guide_tv/logo_store.h"
#include "host/clock.h"

namespace zelvo::guide_ui {
namespace {

using guide::Geometry;

// Palette shared by paint_tile() and paintEvent().
const QColor C_BG(0x0B, 0x12, 0x18);
const QColor C_ROW(0x0F, 0x18, 0x20);
const QColor C_ROW_ALT(0x11, 0x1C, 0x25);
const QColor C_CH_BG(0x12, 0x1D, 0x27);
const QColor C_CH_SEL(0x17, 0x30, 0x49);
const QColor C_LINE(0x1F, 0x2E, 0x3B);
const QColor C_HEAD(0x0A, 0x10, 0x16);
const QColor C_TILE(0x1A, 0x27, 0x33);
const QColor C_TILE_LIVE(0x1D, 0x3B, 0x57);
const QColor C_TILE_PAST(0x13, 0x1C, 0x25);
const QColor C_TILE_SEL(0x2C, 0x6A, 0x9E);
const QColor C_TXT(0xEE, 0xF3, 0xF8);
const QColor C_TXT2(0x9D, 0xB0, 0xC2);
const QColor C_TXT_PAST(0x6F, 0x81, 0x93);
const QColor C_ACCENT(0x2E, 0xA8, 0xFF);
const QColor C_NOW(0xE5, 0x39, 0x35);
const QColor C_REC(0xFF, 0x4D, 0x4D);
const QColor C_SEPARATOR(0x24, 0x38, 0x4A);
const QColor C_TICK(0x3A, 0x52, 0x66);
const QColor C_TRACK(0x28, 0x44, 0x5E);
const QColor C_LOGO_BOX(0x1E, 0x2E, 0x3C);

// Pixel-sized rather than point-sized, so text keeps the same size against the pixel-based row
// layout.
QFont px_font(int size, bool bold) {
    QFont f;
    f.setPixelSize(size);
    f.setBold(bold);
    return f;
}

// Builds from pointer and length because a string_view need not be null-terminated.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

GuideView::GuideView(LogoStore* logos, ScheduledFn scheduled, const host::Clock& clock, QWidget* parent)
    : QAbstractScrollArea(parent), logos_(logos), scheduled_(std::move(scheduled)), clock_(clock) {
    setObjectName(QStringLiteral("guide_view"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    // Tracking gives move events without a pressed button, which hover needs.
    viewport()->setMouseTracking(true);
    // paintEvent fills the whole area first, so Qt need not clear the viewport beforehand.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Arrow keys never reach the scroll bars (keyPressEvent takes them), so these steps serve the
    // scroll bars' own arrows and the wheel.
    horizontalScrollBar()->setSingleStep(60);
    verticalScrollBar()->setSingleStep(Geometry::ROW_H);
    // The now line and the tile states move.
    repaint_.setInterval(30000);
    connect(&repaint_, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    repaint_.start();
    // A logo that finishes loading repaints the grid so it replaces the initials box.
    if (logos_) connect(logos_, &LogoStore::ready, viewport(), qOverload<>(&QWidget::update));
}

// Seconds since the epoch, the unit the hit and paint code uses with programme start and end
// times.
double GuideView::now() const { return static_cast<double>(clock_.now().toMSecsSinceEpoch()) / 1000.0; }

// Reads the live scroll values, so a copy goes stale once the bars move; callers take one copy per
// use.
Geometry GuideView::geometry() const {
    Geometry g;
    g.t0 = t0_;
    g.t1 = t1_;
    g.view_w = viewport()->width();
    g.view_h = viewport()->height();
    g.scroll_x = horizontalScrollBar()->value();
    g.scroll_y = verticalScrollBar()->value();
    return g;
}

// Replaces all rows and keeps the horizontal position on the same time when there were rows
// before.
void GuideView::set_rows(std::vector<guide::GuideRow> rows, double t0, double t1) {
    const bool had_rows = !rows_.empty();
    // Taken before t0_ changes, so it is the time at the left edge under the old span.
    const double left = visible_span().first;
    rows_ = std::move(rows);
    t0_ = t0;
    t1_ = t1;
    sel_.reset();
    hover_.reset();
    // Ranges must be updated before setValue, or the new values would be clamped to the old
    // ranges.
    update_scrollbars();
    verticalScrollBar()->setValue(0);
    // Maps the saved left time back to pixels in the new span; on first load the bar stays where
    // update_scrollbars() left it.
    if (had_rows) horizontalScrollBar()->setValue(geometry().scroll_for_time(left, 0));
    viewport()->update();
    emit selectionChanged();
}

void GuideView::update_scrollbars() {
    const Geometry g = geometry();
    // Content narrower or shorter than the grid gives a range of 0–0, so no scrolling.
    horizontalScrollBar()->setRange(0, std::max(0, g.content_w() - g.grid_w()));
    horizontalScrollBar()->setPageStep(std::max(1, g.grid_w()));
    verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(rows_.size()) * Geometry::ROW_H - g.grid_h()));
    verticalScrollBar()->setPageStep(std::max(1, g.grid_h()));
}

void GuideView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    update_scrollbars();
}

// Painting works out every position from the scroll values, so the whole viewport is repainted
// instead of shifting pixels.
void GuideView::scrollContentsBy(int, int) { viewport()->update(); }

const guide::GuideRow* GuideView::selected_row() const {
    // Null when nothing is selected or the index is past the rows.
    if (!sel_ || sel_->row < 0 || sel_->row >= static_cast<int>(rows_.size())) return nullptr;
    return &rows_[static_cast<std::size_t>(sel_->row)];
}

const guide::EpgProgram* GuideView::selected_program() const {
    const auto* row = selected_row();
    if (!row || !row->progs || sel_->prog < 0 || sel_->prog >= static_cast<int>(row->progs->size())) return nullptr;
    return &(*row->progs)[static_cast<std::size_t>(sel_->prog)];
}

// Out-of-range rows or programmes are ignored silently, without a selectionChanged signal.
void GuideView::select(int row, int prog, bool scroll) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    const auto* progs = rows_[static_cast<std::size_t>(row)].progs;
    if (!progs || prog < 0 || prog >= static_cast<int>(progs->size())) return;
    sel_ = guide::Sel{row, prog};
    if (scroll) ensure_visible();
    viewport()->update();
    emit selectionChanged();
}

void GuideView::clear_selection() {
    sel_.reset();
    viewport()->update();
    emit selectionChanged();
}

// Clamps the row; for example, with 5 rows a row of 9 becomes 4. A negative pick() leaves the
// selection as it was.
void GuideView::select_now(int row) {
    if (rows_.empty()) return;
    row = std::clamp(row, 0, static_cast<int>(rows_.size()) - 1);
    const int prog = rows_[static_cast<std::size_t>(row)].pick(now());
    if (prog >= 0) select(row, prog, false);
}

// Falls back to row 0 with no selection, so Home works on a fresh grid.
int GuideView::current_row() const { return sel_ ? sel_->row : 0; }

void GuideView::scroll_to_time(double t, double lead_minutes) {
    horizontalScrollBar()->setValue(geometry().scroll_for_time(t, lead_minutes));
    viewport()->update();
}

// Scrolls both bars just enough to show the selected tile, from its start and computed end.
void GuideView::ensure_visible() {
    const auto* p = selected_program();
    if (!p) return;
    const auto [sx, sy] = guide::ensure_visible(geometry(), sel_->row, p->start, guide::prog_end(*p));
    horizontalScrollBar()->setValue(sx);
    verticalScrollBar()->setValue(sy);
}

QRectF GuideView::tile_rect(int row, int prog) const {
    const Geometry g = geometry();
    const auto& p = (*rows_[static_cast<std::size_t>(row)].progs)[static_cast<std::size_t>(prog)];
    const guide::Tile t = guide::tile_span(g, p);
    const int top = g.y_of(row);
    // Inset 4 px top and bottom, the same rect paint_tile() draws.
    return QRectF(t.x0, top + 4, t.x1 - t.x0, Geometry::ROW_H - 8);
}

std::optional<guide::Sel> GuideView::hit(QPoint pos) const {
    const Geometry g = geometry();
    // The channel column and the ruler hold no tiles.
    if (pos.x() < Geometry::CH_W || pos.y() < Geometry::HEAD_H) return std::nullopt;
    // Adds the scroll offset back before dividing; a point one pixel below the ruler with scroll_y
    // 0 is row 0.
    const int row = (pos.y() - Geometry::HEAD_H + g.scroll_y) / Geometry::ROW_H;
    if (row < 0 || row >= static_cast<int>(rows_.size())) return std::nullopt;
    const auto& r = rows_[static_cast<std::size_t>(row)];
    if (!r.progs) return std::nullopt;
    const double t = g.t_of(pos.x());
    // The tile as drawn decides (a 2 px tile of a stop before its start can be hit too).
    for (std::size_t i = r.first_from(t - 60); i < r.progs->size() && (*r.progs)[i].start <= t + 60; ++i) {
        const guide::Tile tile = guide::tile_span(g, (*r.progs)[i]);
        if (pos.x() >= tile.x0 && pos.x() <= tile.x1) return guide::Sel{row, static_cast<int>(i)};
    }
    return std::nullopt;
}

// ---- painting ------------------------------------------------------------------------------

void GuideView::paint_tile(QPainter& p, const guide::GuideRow& row, int r, int i, int top, double now) {
    const auto& prog = (*row.progs)[static_cast<std::size_t>(i)];
    const Geometry g = geometry();
    const guide::Tile span = guide::tile_span(g, prog);
    const QRectF rect(span.x0, top + 4, span.x1 - span.x0, Geometry::ROW_H - 8);
    // The tile state is taken from the paint time, so the 30-second timer moves tiles from live to
    // past.
    const auto state = guide::tile_state(prog, now);
    const bool selected = sel_ && sel_->row == r && sel_->prog == i;
    const bool hovered = hover_ && hover_->row == r && hover_->prog == i;
    // Selection wins over the time state; hover only lightens non-selected tiles, by 18 %.
    QColor fill = selected                                  ? C_TILE_SEL
                  : state == guide::TileState::Live ? C_TILE_LIVE
                  : state == guide::TileState::Past ? C_TILE_PAST
                                                            : C_TILE;
    if (hovered && !selected) fill = fill.lighter(118);
    p.setPen(selected ? QPen(Qt::white, 2) : Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(rect, 6, 6);
    const double end = guide::prog_end(prog);
    // The progress track needs more than its 6 px margins on each side.
    if (state == guide::TileState::Live && rect.width() > 12) {
        const QRectF track(rect.left() + 6, rect.bottom() - 6 - 3, rect.width() - 12, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(C_TRACK);
        p.drawRect(track);
        // A 20:00–21:00 programme at 20:15 fills 0.25 of the track; an end not after its start
        // gives an empty track.
        const double frac = end > prog.start ? std::clamp((now - prog.start) / (end - prog.start), 0.0, 1.0) : 0.0;
        p.setBrush(C_ACCENT);
        p.drawRect(QRectF(track.left(), track.top(), track.width() * frac, track.height()));
    }
    // Narrow tiles keep the shape and the track but no text.
    if (rect.width() < 28) return;
    double tx = rect.left() + 10;
    // Text of a tile that starts under the channel column moves right to the column edge so it
    // stays visible.
    if (rect.left() < Geometry::CH_W) tx = Geometry::CH_W + 10;  // begun off-screen: keep it readable
    double room = rect.right() - 10 - tx;
    // Less than 14 px of room left means no text is drawn.
    if (room < 14) return;
    const guide::Scheduled mark = scheduled_ ? scheduled_(row, prog) : guide::Scheduled::None;
    if (mark == guide::Scheduled::Record) {
        p.setPen(Qt::NoPen);
        p.setBrush(C_REC);
        p.drawEllipse(QPointF(tx + 5, top + 19), 5, 5);
    } else if (mark == guide::Scheduled::Remind) {
        p.setFont(px_font(12, false));
        p.setPen(C_ACCENT);
        p.drawText(QRectF(tx, top + 10, 16, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("⏰"));
    }
    // A mark takes 16 px off the text room; if too little remains, the mark is drawn without text.
    if (mark != guide::Scheduled::None) {
        tx += 16;
        room -= 16;
        if (room < 14) return;
    }
    // Past programmes are dimmed except when selected.
    const bool dim = state == guide::TileState::Past && !selected;
    const QFont title_font = px_font(14, true);
    p.setFont(title_font);
    p.setPen(dim ? C_TXT_PAST : C_TXT);
    const QString title = prog.title.empty() ? QStringLiteral("Sem título") : qs(prog.title);
    p.drawText(QRectF(tx, top + 10, room, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(title_font).elidedText(title, Qt::ElideRight, static_cast<int>(room)));
    const QFont small = px_font(12, false);
    p.setFont(small);
    p.setPen(dim ? C_TXT_PAST : C_TXT2);
    const QString second = state == guide::TileState::Live
                               ? QStringLiteral("AO VIVO · termina ") + guide::fmt_hm(end)
                               : guide::fmt_hm(prog.start) + QStringLiteral(" – ") + guide::fmt_hm(end);
    p.drawText(QRectF(tx, top + 33, room, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(small).elidedText(second, Qt::ElideRight, static_cast<int>(room)));
}

// Paints in three passes with their own clips (grid, channel column, ruler), then records the time
// it took.
void GuideView::paintEvent(QPaintEvent*) {
    QElapsedTimer timer;
    timer.start();
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const Geometry g = geometry();
    const double now = this->now();
    const int w = g.view_w;
    const int h = g.view_h;
    p.fillRect(rect(), C_BG);

    const int count = static_cast<int>(rows_.size());
    // Only visible rows are painted; when scroll_y sits inside a row, the +2 covers the partly
    // shown rows at the top and bottom.
    const int r0 = g.scroll_y / Geometry::ROW_H;
    const int r1 = std::min(count, r0 + g.grid_h() / Geometry::ROW_H + 2);
    const auto [left_t, right_t] = g.visible_span();

    // Grid area.
    p.save();
    // The clip keeps tiles and grid lines that start left of the visible span off the channel
    // column and the ruler.
    p.setClipRect(QRect(Geometry::CH_W, Geometry::HEAD_H, std::max(0, w - Geometry::CH_W), std::max(0, h - Geometry::HEAD_H)));
    for (int r = r0; r < r1; ++r)
        p.fillRect(QRect(Geometry::CH_W, g.y_of(r), w - Geometry::CH_W, Geometry::ROW_H), r % 2 ? C_ROW_ALT : C_ROW);
    p.setPen(QPen(C_LINE, 1));
    // One line per 1800 s (half hour), starting at the half hour at or before the left edge; at a
    // left edge of 10:17 it starts at 10:00, which the clip hides.
    for (double t = std::floor(left_t / 1800) * 1800; t <= right_t + 1800; t += 1800) {
        // Rounding plus 0.5 puts a 1 px line on a pixel centre so it is not smeared over two
        // pixels.
        const double x = std::round(g.x_of(t)) + 0.5;
        p.drawLine(QPointF(x, Geometry::HEAD_H), QPointF(x, h));
    }
    for (int r = r0; r < r1; ++r) {
        const auto& row = rows_[static_cast<std::size_t>(r)];
        const int top = g.y_of(r);
        const std::size_t first = row.first_from(left_t);
        // A row without programmes, or with none from the left edge on, shows a notice instead of
        // tiles.
        if (!row.progs || first >= row.progs->size()) {
            p.setFont(px_font(12, false));
            p.setPen(C_TXT_PAST);
            p.drawText(QRect(Geometry::CH_W + 14, top, w - Geometry::CH_W - 14, Geometry::ROW_H), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("Sem informação de programação"));
            continue;
        }
        // Tiles are painted in order until the first one starting at or past the right edge.
        for (std::size_t i = first; i < row.progs->size() && (*row.progs)[i].start < right_t; ++i)
            paint_tile(p, row, r, static_cast<int>(i), top, now);
    }
    const double now_x = g.x_of(now);
    // The now line and its ruler pill are drawn only while now is inside the grid's horizontal
    // range.
    const bool now_visible = now_x >= Geometry::CH_W && now_x <= w;
    if (now_visible) {
        QColor line = C_NOW;
        line.setAlpha(210);
        p.setPen(QPen(line, 2));
        p.drawLine(QPointF(now_x, Geometry::HEAD_H), QPointF(now_x, h));
    }
    if (rows_.empty()) {
        p.setFont(px_font(14, true));
        p.setPen(C_TXT2);
        p.drawText(QRect(Geometry::CH_W, Geometry::HEAD_H, w - Geometry::CH_W, h - Geometry::HEAD_H), Qt::AlignCenter,
                   QStringLiteral("Nenhum canal com programação neste filtro."));
    }
    p.restore();

    // Channel column.
    p.save();
    p.setClipRect(QRect(0, Geometry::HEAD_H, Geometry::CH_W, std::max(0, h - Geometry::HEAD_H)));
    for (int r = r0; r < r1; ++r) {
        const auto& row = rows_[static_cast<std::size_t>(r)];
        const int top = g.y_of(r);
        const bool sel_row = sel_ && sel_->row == r;
        p.fillRect(QRect(0, top, Geometry::CH_W, Geometry::ROW_H), sel_row ? C_CH_SEL : C_CH_BG);
        if (sel_row) p.fillRect(QRect(0, top, 3, Geometry::ROW_H), C_ACCENT);
        p.fillRect(QRect(0, top + Geometry::ROW_H - 1, Geometry::CH_W, 1), C_LINE);
        p.setFont(px_font(13, true));
        p.setPen(C_TXT2);
        // The channel number goes in a 40 px box ending at x 48, right-aligned so digits line up.
        p.drawText(QRect(8, top, 40, Geometry::ROW_H), Qt::AlignRight | Qt::AlignVCenter, qs(row.number));
        const QRect logo_box(56, top + 9, 66, 48);
        const QPixmap* logo = logos_ ? logos_->get(row.logo) : nullptr;
        if (logo && !logo->isNull()) {
            // The logo is scaled into a 66×48 box keeping its aspect ratio, then centred in it.
            const QSize s = logo->size().scaled(logo_box.size(), Qt::KeepAspectRatio);
            p.drawPixmap(QRect(logo_box.x() + (logo_box.width() - s.width()) / 2,
                               logo_box.y() + (logo_box.height() - s.height()) / 2, s.width(), s.height()),
                         *logo);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(C_LOGO_BOX);
            p.drawRoundedRect(logo_box, 6, 6);
            p.setFont(px_font(14, true));
            p.setPen(C_TXT2);
            // Without a loaded logo, the channel name's initials stand in.
            p.drawText(logo_box, Qt::AlignCenter, guide::initials(row.name));
        }
        // The name and group text start at x 130 and stop 8 px before the column edge.
        const int text_w = Geometry::CH_W - 138;
        const QFont title_font = px_font(14, true);
        p.setFont(title_font);
        p.setPen(C_TXT);
        p.drawText(QRect(130, top + 10, text_w, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(title_font).elidedText(qs(row.name), Qt::ElideRight, text_w));
        const QFont small = px_font(12, false);
        p.setFont(small);
        p.setPen(C_TXT2);
        p.drawText(QRect(130, top + 33, text_w, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(small).elidedText(qs(row.group), Qt::ElideRight, text_w));
    }
    p.restore();
    p.fillRect(QRect(Geometry::CH_W - 1, 0, 1, h), C_SEPARATOR);

    // Time ruler.
    p.fillRect(QRect(0, 0, w, Geometry::HEAD_H), C_HEAD);
    p.setFont(px_font(13, true));
    p.setPen(C_TXT2);
    p.drawText(QRect(12, 0, Geometry::CH_W - 24, Geometry::HEAD_H), Qt::AlignLeft | Qt::AlignVCenter,
               guide::fmt_day((left_t + right_t) / 2, now));
    p.save();
    p.setClipRect(QRect(Geometry::CH_W, 0, std::max(0, w - Geometry::CH_W), Geometry::HEAD_H));
    for (double t = std::floor(left_t / 1800) * 1800; t <= right_t + 1800; t += 1800) {
        const double x = std::round(g.x_of(t)) + 0.5;
        p.setPen(QPen(C_TICK, 1));
        p.drawLine(QPointF(x, Geometry::HEAD_H - 10), QPointF(x, Geometry::HEAD_H));
        // Marks from the half hour before now onwards are bright; at 10:40, 10:30 and later are
        // bright and 10:00 is dim.
        p.setPen(t >= now - 1800 ? C_TXT : C_TXT2);
        p.drawText(QRectF(x + 8, Geometry::HEAD_H - 30, 160, 22), Qt::AlignLeft | Qt::AlignVCenter, guide::ruler_label(t));
    }
    if (now_visible) {
        const QString text = QStringLiteral("AGORA ") + guide::fmt_hm(now);
        const QFont f = px_font(12, true);
        p.setFont(f);
        // The pill is as wide as its text plus 8 px each side, centred on the now line.
        const int pill_w = QFontMetrics(f).horizontalAdvance(text) + 16;
        const QRectF pill(now_x - pill_w / 2.0, Geometry::HEAD_H - 21, pill_w, 18);
        p.setPen(Qt::NoPen);
        p.setBrush(C_NOW);
        p.drawRoundedRect(pill, 9, 9);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, text);
    }
    p.restore();
    p.fillRect(QRect(0, Geometry::HEAD_H - 1, w, 1), C_SEPARATOR);
    last_paint_ms_ = static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// ---- mouse and keys ------------------------------------------------------------------------

void GuideView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // A click in the channel column selects the programme airing now in that row, if it has one,
    // and never opens the menu.
    if (pos.x() < Geometry::CH_W && pos.y() >= Geometry::HEAD_H) {
        const int row = (pos.y() - Geometry::HEAD_H + verticalScrollBar()->value()) / Geometry::ROW_H;
        if (row >= 0 && row < static_cast<int>(rows_.size())) {
            const int prog = rows_[static_cast<std::size_t>(row)].at(now());
            if (prog >= 0) select(row, prog, false);
        }
        return;
    }
    const auto h = hit(pos);
    if (!h) return;
    select(h->row, h->prog, false);
    // A right click first moves the selection to the tile, so the menu acts on it.
    if (event->button() == Qt::RightButton) emit menuRequested(event->globalPosition().toPoint());
}

void GuideView::mouseDoubleClickEvent(QMouseEvent* event) {
    const auto h = hit(event->position().toPoint());
    // Only a left double click on a tile selects it and asks for activation.
    if (!h || event->button() != Qt::LeftButton) return;
    select(h->row, h->prog, false);
    emit activated();
}

void GuideView::mouseMoveEvent(QMouseEvent* event) {
    const auto h = hit(event->position().toPoint());
    // Repaints only when the hovered tile changes, not on every movement.
    if (h != hover_) {
        hover_ = h;
        viewport()->setCursor(h ? Qt::PointingHandCursor : Qt::ArrowCursor);
        viewport()->update();
    }
}

void GuideView::leaveEvent(QEvent* event) {
    QAbstractScrollArea::leaveEvent(event);
    if (hover_) {
        hover_.reset();
        viewport()->unsetCursor();
        viewport()->update();
    }
}

void GuideView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ShiftModifier) {
        // One notch is 30 minutes; forward goes back in time. Some platforms turn Shift + wheel
        // into a horizontal delta.
        const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
        // A notch of 120 gives −30 × PPM pixels (30 minutes to the left); a half notch of 60 gives
        // half of that.
        const int px = static_cast<int>(std::lround(-delta / 120.0 * 30 * Geometry::PPM));
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + px);
        event->accept();
        return;
    }
    // Without Shift, the wheel scrolls rows the usual way.
    QAbstractScrollArea::wheelEvent(event);
}

void GuideView::keyPressEvent(QKeyEvent* event) {
    std::optional<guide::Key> key;
    switch (event->key()) {
        case Qt::Key_Left: key = guide::Key::Left; break;
        case Qt::Key_Right: key = guide::Key::Right; break;
        case Qt::Key_Up: key = guide::Key::Up; break;
        case Qt::Key_Down: key = guide::Key::Down; break;
        case Qt::Key_PageUp: key = guide::Key::PageUp; break;
        case Qt::Key_PageDown: key = guide::Key::PageDown; break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter does nothing without a selected programme.
            if (selected_program()) emit activated();
            return;
        case Qt::Key_Home:
            // Scrolls so now sits 30 minutes from the left edge, then selects the live programme
            // in the current row.
            scroll_to_time(now(), 30);
            select_now(current_row());
            return;
        case Qt::Key_Menu:
            // The keyboard menu opens at the viewport centre, as there is no pointer position.
            if (selected_program()) emit menuRequested(viewport()->mapToGlobal(viewport()->rect().center()));
            return;
        default:
            // Other keys go to the scroll area's default handling.
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    // key_move() picks the next programme from the keys and the current view; selecting it with
    // scroll on brings it into view.
    const auto next = guide::key_move(rows_, sel_, *key, geometry(), now());
    if (next) select(next->row, next->prog, true);
    event->accept();
}

}  // namespace zelvo::guide_ui
