// The main window's layout profiles (phone, tablet, desktop, tv) and the control strip that always
// fits the screen. Nothing here runs while the video is full screen.
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>
#include <QAbstractButton>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <algorithm>

#include "core/app_log.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/window_host.h"
#include "ui/responsive_rules.h"

namespace zelvo {
namespace {

// Returns the larger of the explicit minimum and the size hint; a minimum of 0 with a hint of 48
// gives 48.
int min_width_of(const QWidget* w) { return std::max(w->minimumWidth(), w->minimumSizeHint().width()); }

void set_font_px(QLabel* label, int px) {
    // Skips null labels, non-positive sizes and unchanged sizes, so repeated layout passes cause
    // no font change or relayout.
    if (!label || px <= 0 || label->font().pixelSize() == px) return;
    QFont font = label->font();
    font.setPixelSize(px);
    label->setFont(font);
}

// Captions are written already translated and only when they change, so a layout pass followed by
// the language maintenance never churns the widgets.
void set_caption(QAbstractButton* button, const QString& text) {
    if (button && button->text() != text) button->setText(text);
}

}  // namespace

// Uses the window's own screen, falling back to the primary screen. It returns 0 when there is
// none, and _bar_available_width then falls back to the window width.
int MainWindow::_screen_width() const {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry().width() : 0;
}

QString MainWindow::_responsive_profile() const { return responsive::profile_for(width(), _screen_width()); }

// Runs the profile pass, then widens the volume pill, which ends by pulling an oversized window
// back onto the screen.
void MainWindow::apply_responsive_layout() {
    if (is_video_fullscreen || _closing) return;
    _apply_responsive_layout_base();
    _fit_volume_pills();
}

void MainWindow::_apply_responsive_layout_base() {
    if (is_video_fullscreen) return;
    const QString profile = _responsive_profile();
    const auto& p = responsive::settings_for(profile);
    const int w = width(), h = height();
    // Phone is always vertical; a tablet is vertical only in portrait, so 800×1200 stacks the
    // panes while 1200×800 keeps them side by side.
    const bool vertical = profile == QLatin1String("phone") || (profile == QLatin1String("tablet") && h > w);
    const int orientation = vertical ? Qt::Vertical : Qt::Horizontal;
    // Compared against the previous pass before the new values are stored, so the first pass after
    // a profile or rotation change is marked changed.
    const bool changed = profile != _responsive_mode || orientation != _responsive_last_orientation;
    _responsive_mode = profile;
    _responsive_last_orientation = orientation;

    main_splitter->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
    if (auto* root = centralWidget() ? centralWidget()->layout() : nullptr) {
        root->setContentsMargins(p.outer_margin, p.outer_margin, p.outer_margin, p.outer_margin);
        root->setSpacing(p.outer_spacing);
    }
    if (main_splitter->count() > 1) {
        if (auto* pane = main_splitter->widget(1)->layout()) {
            pane->setContentsMargins(p.pane_left, 0, 0, 0);
            pane->setSpacing(p.pane_spacing);
        }
        QWidget* left = main_splitter->widget(0);
        if (vertical) {
            left->setMinimumWidth(0);
            left->setMaximumWidth(QWIDGETSIZE_MAX);
        } else {
            // In side-by-side layouts the channel pane stays between 230 px and a per-profile cap:
            // 290 px for tablet, 245 px for tv, 260 px otherwise.
            left->setMinimumWidth(230);
            left->setMaximumWidth(profile == QLatin1String("tablet") ? 290 : profile == QLatin1String("tv") ? 245 : 260);
        }
        // Sizes only when the profile, orientation or window size changed, so the user's drag stays.
        const auto sizes = responsive::splitter_sizes(profile, vertical, w, h);
        if (changed || size() != _responsive_last_size) main_splitter->setSizes({sizes[0], sizes[1]});
        // Stored after the comparison, so an unchanged size on the next pass leaves the user's
        // splitter drag alone.
        _responsive_last_size = size();
    }
    menuBar()->setVisible(p.menu_bar);
    if (saved_lists_label) saved_lists_label->setVisible(p.list_label_and_open);
    if (btn_open_file_top) {
        btn_open_file_top->setVisible(p.list_label_and_open);
        if (p.list_label_and_open) set_caption(btn_open_file_top, _t(QStringLiteral("Abrir")));
    }
    set_caption(btn_config_top, _t(QString::fromUtf8(p.settings_text)));
    const bool phone = profile == QLatin1String("phone");
    // Phone gets glyph-only captions; other profiles clear these texts.
    set_caption(btn_refresh_top, phone ? QStringLiteral("↻") : QString());
    if (!is_video_fullscreen) set_caption(btn_fullscreen_top, phone ? QStringLiteral("⛶") : QString());
    if (saved_playlist_combo) saved_playlist_combo->setMinimumWidth(p.selector_min_w);
    set_caption(btn_close, _t(QString::fromUtf8(p.close_text)));
    // The tooltip is cleared on every pass; the strip fit later in this pass sets it again only
    // when the strip is squeezed.
    if (!btn_close->toolTip().isEmpty()) btn_close->setToolTip(QString());
    if (preview_card) {
        preview_card->setVisible(p.logo_w > 0);
        if (p.logo_w > 0) preview_card->setFixedSize(p.logo_w, p.logo_h);
    }
    // A zero in the profile means the existing maximum height is left as it is.
    if (p.info_max_h > 0 && info_widget) info_widget->setMaximumHeight(p.info_max_h);
    if (p.strip_max_h > 0 && control_widget) control_widget->setMaximumHeight(p.strip_max_h);
    set_font_px(name_label, p.name_px);
    set_font_px(group_label, p.group_px);
    set_font_px(list_title_label, p.list_title_px);
    volume_widget->setMinimumWidth(p.pill_min_w);
    volume_widget->setMaximumSize(p.pill_max_w, p.pill_max_h);
    btn_mute->setFixedSize(p.mute_w, p.mute_h);
    btn_mute->setIconSize(QSize(p.mute_icon, p.mute_icon));
    volume_slider->setMinimumWidth(p.slider_min_w);
    volume_slider->setMaximumWidth(p.slider_max_w);
    volume_label->setMinimumWidth(phone ? 32 : 34);
    for (QWidget* b : {static_cast<QWidget*>(btn_open_file_top), static_cast<QWidget*>(btn_config_top),
                       static_cast<QWidget*>(btn_refresh_top), static_cast<QWidget*>(btn_movies_top),
                       static_cast<QWidget*>(btn_series_top), static_cast<QWidget*>(btn_details_top),
                       static_cast<QWidget*>(btn_fullscreen_top), static_cast<QWidget*>(btn_nav_channels),
                       static_cast<QWidget*>(btn_nav_favorites), static_cast<QWidget*>(saved_playlist_combo)})
        if (b) b->setMinimumHeight(p.top_min_h);
    btn_close->setMinimumHeight(p.mute_close_min_h);
    if (search_input && toolbar_search_widget) {
        // The field is at least 24 px tall and the vertical margin at least 1 px. With search_h 20
        // and search_vmargin 0, the row becomes 24 + 2×1 = 26 px.
        const int field_h = std::max(24, p.search_h);
        const int vm = std::max(1, p.search_vmargin);
        search_input->setMinimumHeight(field_h);
        search_input->setMaximumHeight(field_h);
        if (auto* row = toolbar_search_widget->layout()) {
            row->setContentsMargins(10, vm, 10, vm);
            row->setSpacing(4);
        }
        toolbar_search_widget->setFixedHeight(field_h + 2 * vm);
    }
    const QString rows = QStringLiteral("QListView { font-size: %1px; } QListView::item { padding: %2px %3px; }")
                             .arg(p.row_font_px).arg(p.row_pad_y).arg(p.row_pad_x);
    for (QWidget* list : {static_cast<QWidget*>(channel_list), static_cast<QWidget*>(groups_list),
                          static_cast<QWidget*>(favorites_list)})
        if (list && list->styleSheet() != rows) list->setStyleSheet(rows);

    if (changed) {
        // Reattaching is deferred to the next event-loop turn, so the video surface is attached
        // after the new splitter layout has settled.
        QTimer::singleShot(0, this, [this] {
            if (!_closing) _attach_video_output();
        });
        if (host_) emit host_->events().geometry_changed();
    }
    _sync_futuristic_control_labels(profile, w);
    // Translation runs deferred on every pass; because set_caption already wrote translated text,
    // this finds nothing new to change.
    QTimer::singleShot(0, this, [this] {
        if (!_closing) _translate_widget_tree(this);
    });
}

int MainWindow::_bar_available_width() const {
    // Starts from the narrower of window and screen, removes the side pane and handle when the
    // panes sit side by side, and then 60 px. The pane's real width counts only while the window
    // fits the screen. Example: screen 1366, window 1400, pane minimum 230, handle 5 gives 1366 −
    // 235 − 60 = 1071.
    const int screen_w = _screen_width() > 0 ? _screen_width() : width();
    int base = std::min(width(), screen_w);
    if (main_splitter->orientation() == Qt::Horizontal && main_splitter->count() > 1 &&
        main_splitter->widget(0)->isVisible()) {
        const QWidget* left = main_splitter->widget(0);
        int left_w = std::max(left->minimumWidth(), left->minimumSizeHint().width());
        if (width() <= screen_w) left_w = std::max(left_w, left->width());
        base -= left_w + main_splitter->handleWidth();
    }
    return base - 60;
}

void MainWindow::_sync_futuristic_control_labels(const QString& profile, int w) {
    QPushButton* buttons[] = {btn_pip, btn_favorite, btn_play, btn_pause, btn_stop, btn_fullscreen, btn_audio, btn_image, btn_rec};
    static const char* captions[] = {"PiP", "Favoritos", "▶ Reproduzir", "Pausar", "Parar", "Tela inteira", "Áudio", "Imagem"};
    responsive::StripInput in;
    in.profile = profile;
    in.window_w = w;
    responsive::StripResult result;
    try {
        in.available = _bar_available_width();
        const QMargins m = control_layout->contentsMargins();
        in.others = m.left() + m.right();
        int items = 0;
        for (int i = 0; i < control_layout->count(); ++i) {
            QWidget* widget = control_layout->itemAt(i)->widget();
            // Every layout item, spacers and strip buttons included, counts toward the gaps.
            ++items;
            if (!widget || std::find(std::begin(buttons), std::end(buttons), widget) != std::end(buttons)) continue;
            // Counts widths only for non-strip widgets that are visible, the go-live button even
            // when hidden, and every widget while the window itself is not yet shown.
            if (widget->isVisible() || widget == btn_golive || !isVisible()) in.others += min_width_of(widget);
        }
        in.gaps = std::max(0, items - 1);
        // Each gap costs 7 px; 12 items give 11 gaps, or 77 px.
        in.others += 7 * in.gaps;
        for (int i = 0; i <= responsive::kStripButtons; ++i)
            in.min_hints[static_cast<std::size_t>(i)] = buttons[i] ? buttons[i]->minimumSizeHint().width() : 0;
        result = responsive::fit_strip(in);
    } catch (...) {
        swallowed("ajuste dos botoes de controle");
        // If measuring throws, the strip is fitted with an available width of 1 << 20 and no other
        // widgets or hints.
        result = responsive::fit_strip(responsive::StripInput{profile, w, 1 << 20, 0, 0, {}});
    }
    control_layout->setSpacing(result.spacing);
    // The ✕ caption and its tooltip stay only while the strip is squeezed, since the base pass
    // clears the tooltip each time.
    if (result.squeezed) {
        set_caption(btn_close, QStringLiteral("✕"));
        btn_close->setToolTip(_t(QStringLiteral("Fechar app")));
    }
    for (int i = 0; i <= responsive::kStripButtons; ++i) {
        QPushButton* b = buttons[i];
        if (!b) continue;
        // The pause caption is never overwritten here, and the full-screen caption is kept while
        // the video is full screen.
        if (i < responsive::kStripButtons && b != btn_pause && !(b == btn_fullscreen && is_video_fullscreen))
            set_caption(b, _t(QString::fromUtf8(captions[i])));
        const int bw = result.widths[static_cast<std::size_t>(i)];
        // Setting both minimum and maximum pins each button to the fitted size; comparing first
        // avoids layout requests when nothing changed.
        if (b->minimumSize() != QSize(bw, result.height)) b->setMinimumSize(bw, result.height);
        if (b->maximumSize() != QSize(bw, result.height)) b->setMaximumSize(bw, result.height);
    }
}

void MainWindow::_fit_volume_pills() {
    if (volume_widget) {
        // Only grows the pill's limits to its size hint; it never shrinks them.
        const int need = volume_widget->minimumSizeHint().width();
        if (need > volume_widget->minimumWidth()) volume_widget->setMinimumWidth(need);
        if (need > volume_widget->maximumWidth()) volume_widget->setMaximumWidth(need);
    }
    _fit_to_screen();
}

void MainWindow::_fit_to_screen() {
    if (is_video_fullscreen || _fitting_screen || _closing) return;
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s) return;
    const QRect avail = s->availableGeometry();
    // Acts only when the window is more than 2 px wider than the available area; _fitting_screen
    // allows one pending pass at a time.
    if (avail.width() <= 0 || width() <= avail.width() + 2) return;
    _fitting_screen = true;
    QTimer::singleShot(0, this, [this] {
        _fitting_screen = false;
        if (_closing || is_video_fullscreen) return;
        const QScreen* sc = screen() ? screen() : QGuiApplication::primaryScreen();
        if (!sc) return;
        const QRect area = sc->availableGeometry();
        // The layouts settle a strip fitted in this pass through posted requests, one level at a
        // time; until they ran, the window's minimum is that of the captions before the fit. A
        // window whose content cannot be that narrow would bounce back on every pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // After the posted layout requests are flushed, a window whose minimum is still wider than
        // the area is left as is instead of being resized.
        if (std::max(minimumWidth(), minimumSizeHint().width()) > area.width()) return;
        // A maximized window takes the whole available area; otherwise only the width is reduced
        // and the height is kept.
        if (isMaximized()) setGeometry(area);
        else resize(area.width(), height());
    });
}

}  // namespace zelvo
