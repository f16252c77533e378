/*
 * A programme-guide dialog built around a GuideView grid, with a detail panel above it and a
 * filter bar of scope chips, a one-per-channel HD toggle, a category box, a debounced search and a
 * day picker. populate() turns the current filters into a RowQuery and has guide::build_rows
 * produce the rows. It hands them to the view, refills the days, picks a first selection and
 * refreshes the panel. Selection changes and the logo store's ready signal redraw the panel, while
 * activation, buttons and the context menu route to watch, catch-up or schedule. Scheduling is
 * optional: without it, Record and Remind are disabled with an explanatory tooltip, and choosing a
 * channel closes the dialog once before handing a copy to deps_.play.
 */
#include "features/guide_tv/guide_dialog.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <unordered_set>

#include "core/app_log.h"
#include "core/favorites_store.h"
#include "core/r32_core.h"
#include "features/guide_tv/guide_view.h"
#include "features/guide_tv/logo_store.h"
#include "host/channel_source.h"
#include "host/clock.h"

namespace zelvo::guide_ui {
namespace {

// The explicit length means the view needs no terminating null and may hold embedded nulls.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// This is the tooltip for every control that is disabled because deps_.scheduling is null.
const QString kNoScheduler = QStringLiteral("Gravações e lembretes ainda não estão disponíveis.");

// The selectors match the object names set in build_ui and the dynamic "chip" and "ghost"
// properties that make_button sets to true.
const char* const kStyle = R"(
QDialog#tvGuide { background: #0B1218; }
QFrame#guideHero { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #10202E, stop:1 #0B1218);
                   border: 1px solid #1F3142; border-radius: 14px; }
QLabel#guide_over { color: #2EA8FF; font-size: 12px; font-weight: 800; letter-spacing: 1px; background: transparent; border: none; }
QLabel#guide_title { color: white; font-size: 24px; font-weight: 800; background: transparent; border: none; }
QLabel#guide_meta { color: #A9BBCC; font-size: 13px; background: transparent; border: none; }
QLabel#guide_desc { color: #D3DDE6; font-size: 13px; background: transparent; border: none; }
QLabel#guide_logo { background: #142330; border-radius: 12px; color: #9DB0C2; border: none; }
QProgressBar#guide_bar { background: #22384B; border: none; max-height: 4px; }
QProgressBar#guide_bar::chunk { background: #2EA8FF; }
QPushButton[chip="true"] { background: #142230; border: 1px solid #2A4256; border-radius: 13px; font-weight: 700;
                           color: #CFE0EE; padding: 5px 12px; }
QPushButton[chip="true"]:checked { background: #EEF3F8; color: #0B1218; }
QPushButton#guide_watch { background: #EEF3F8; color: #0B1218; border-radius: 14px; padding: 7px 16px; font-weight: 700; }
QPushButton#guide_watch:hover { background: white; }
QPushButton[ghost="true"] { background: transparent; border: 1px solid #3A5266; border-radius: 14px; color: #EEF3F8;
                            padding: 7px 14px; }
QPushButton[ghost="true"]:hover { border-color: #7DE7FF; }
QPushButton:disabled { color: #56687A; }
QLabel#guide_hint, QLabel#guide_info { color: #6F8193; font-size: 12px; }
)";

// autoDefault is off so Enter never presses a button, which keeps Enter for the grid. The optional
// property is set to true so that a [chip="true"] or [ghost="true"] style rule matches.
QPushButton* make_button(const QString& text, const char* name, const char* property = nullptr) {
    auto* b = new QPushButton(text);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    if (property) b->setProperty(property, true);
    return b;
}

}  // namespace

// The dialog takes 92% of the available width capped at 1500 and 90% of the height capped at 920.
// For example, 1920×1040 gives 1500×920, and 1366×728 gives 1256×655.
GuideDialog::GuideDialog(GuideDeps deps, guide::GuideChannelsPtr channels, QWidget* parent)
    : QDialog(parent), deps_(std::move(deps)), channels_(std::move(channels)) {
    setObjectName(QStringLiteral("tvGuide"));
    setWindowTitle(QStringLiteral("Guia de programação"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect a = screen->availableGeometry();
        resize(std::min(1500, static_cast<int>(a.width() * 0.92)), std::min(920, static_cast<int>(a.height() * 0.90)));
    } else {
        resize(1400, 860);
    }
    // The logo store is created before build_ui, because the GuideView and the ready connection
    // both use logos_.
    logos_ = new LogoStore(deps_.channels.logo_origin(), this);
    build_ui();

    // Opening scope: the list on screen when it shows part of the playlist.
    const auto rows = deps_.channels.visible_rows();
    const auto list = deps_.channels.channels();
    // The Current scope is chosen only when the host shows a non-empty list shorter than the whole
    // playlist. For example, 40 of 500 rows gives Current, while 500 of 500, or a null list, gives
    // All.
    scope_ = rows && !rows->empty() && list && rows->size() < list->size() ? guide::Scope::Current : guide::Scope::All;
    // The categories must exist before populate reads category_, and sync_chips checks the chip
    // matching scope_.
    fill_categories();
    sync_chips();
    populate();

    // Each keystroke restarts this 250 ms single-shot timer, so populate runs once after typing
    // stops.
    search_pause_.setSingleShot(true);
    search_pause_.setInterval(250);
    connect(&search_pause_, &QTimer::timeout, this, &GuideDialog::populate);
    // A 30-second refresh keeps the panel's progress bar and the now/next text current while the
    // dialog stays open.
    hero_timer_.setInterval(30000);
    connect(&hero_timer_, &QTimer::timeout, this, &GuideDialog::update_hero);
    hero_timer_.start();
}

// The logo store is closed before it is destroyed as a child of the dialog.
GuideDialog::~GuideDialog() {
    if (logos_) logos_->close();
}

// Epoch time in seconds as a double, taken from the injected clock so that tests can control it.
double GuideDialog::now() const { return static_cast<double>(deps_.clock.now().toMSecsSinceEpoch()) / 1000.0; }

void GuideDialog::build_ui() {
    setStyleSheet(QString::fromUtf8(kStyle));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 14, 16, 10);
    root->setSpacing(10);

    // Detail panel.
    auto* hero = new QFrame;
    hero->setObjectName(QStringLiteral("guideHero"));
    auto* hero_row = new QHBoxLayout(hero);
    hero_row->setContentsMargins(14, 12, 14, 12);
    hero_row->setSpacing(16);
    hero_logo_ = new QLabel;
    hero_logo_->setObjectName(QStringLiteral("guide_logo"));
    hero_logo_->setFixedSize(150, 104);
    hero_logo_->setAlignment(Qt::AlignCenter);
    hero_row->addWidget(hero_logo_);
    auto* text_col = new QVBoxLayout;
    text_col->setSpacing(4);
    hero_over_ = new QLabel;
    hero_over_->setObjectName(QStringLiteral("guide_over"));
    hero_title_ = new QLabel;
    hero_title_->setObjectName(QStringLiteral("guide_title"));
    hero_meta_ = new QLabel;
    hero_meta_->setObjectName(QStringLiteral("guide_meta"));
    hero_desc_ = new QLabel;
    hero_desc_->setObjectName(QStringLiteral("guide_desc"));
    hero_desc_->setWordWrap(false);
    hero_bar_ = new QProgressBar;
    hero_bar_->setObjectName(QStringLiteral("guide_bar"));
    // The range 0–1000 means panel.bar_value is expressed in thousandths.
    hero_bar_->setRange(0, 1000);
    hero_bar_->setTextVisible(false);
    hero_bar_->setFixedWidth(320);
    for (QWidget* w : std::initializer_list<QWidget*>{hero_over_, hero_title_, hero_meta_, hero_desc_, hero_bar_})
        text_col->addWidget(w);
    text_col->addStretch(1);
    hero_row->addLayout(text_col, 1);
    auto* buttons = new QVBoxLayout;
    btn_watch_ = make_button(QStringLiteral("▶  Assistir"), "guide_watch");
    btn_from_start_ = make_button(QStringLiteral("⏪  Do início"), "guide_from_start", "ghost");
    btn_record_ = make_button(QStringLiteral("●  Gravar"), "guide_record", "ghost");
    btn_remind_ = make_button(QStringLiteral("⏰  Lembrar"), "guide_remind", "ghost");
    for (QPushButton* b : {btn_watch_, btn_from_start_, btn_record_, btn_remind_}) buttons->addWidget(b);
    buttons->addStretch(1);
    hero_row->addLayout(buttons);
    root->addWidget(hero);
    connect(btn_watch_, &QPushButton::clicked, this, &GuideDialog::watch);
    connect(btn_from_start_, &QPushButton::clicked, this, &GuideDialog::watch_from_start);
    connect(btn_record_, &QPushButton::clicked, this, [this] { schedule(host::ScheduleKind::Record); });
    connect(btn_remind_, &QPushButton::clicked, this, [this] { schedule(host::ScheduleKind::Remind); });

    // Filter bar.
    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    chip_all_ = make_button(QStringLiteral("Todos"), "guide_chip_all", "chip");
    chip_fav_ = make_button(QStringLiteral("Favoritos"), "guide_chip_fav", "chip");
    chip_current_ = make_button(QStringLiteral("Lista atual"), "guide_chip_current", "chip");
    chip_one_hd_ = make_button(QStringLiteral("1 por canal (HD)"), "guide_chip_one_hd", "chip");
    chip_one_hd_->setToolTip(
        QStringLiteral("Mostra só uma versão de cada canal (a HD). Desligue para ver SD, FHD e H265 também."));
    for (QPushButton* chip : {chip_all_, chip_fav_, chip_current_, chip_one_hd_}) {
        chip->setCheckable(true);
        bar->addWidget(chip);
    }
    // The HD chip is checked when no getter is supplied. The toggled connection is made after
    // this, so the starting state is never written back.
    chip_one_hd_->setChecked(deps_.one_hd ? deps_.one_hd() : true);
    connect(chip_all_, &QPushButton::clicked, this, [this] { set_scope(guide::Scope::All); });
    connect(chip_fav_, &QPushButton::clicked, this, [this] { set_scope(guide::Scope::Favorites); });
    connect(chip_current_, &QPushButton::clicked, this, [this] { set_scope(guide::Scope::Current); });
    // A failing setter is logged through swallowed, and the grid is still rebuilt with the new
    // setting.
    connect(chip_one_hd_, &QPushButton::toggled, this, [this](bool on) {
        if (deps_.set_one_hd) {
            try {
                deps_.set_one_hd(on);
            } catch (...) {
                swallowed("guia: gravar guide_one_hd");
            }
        }
        populate();
    });
    category_ = new QComboBox;
    category_->setObjectName(QStringLiteral("guide_category"));
    category_->setMinimumWidth(200);
    bar->addWidget(category_);
    // fill_categories blocks this box's signals while refilling it, so a refill does not trigger a
    // second populate.
    connect(category_, &QComboBox::currentIndexChanged, this, [this] { populate(); });
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("guide_search"));
    search_->setPlaceholderText(QStringLiteral("Buscar canal ou programa..."));
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(220);
    bar->addWidget(search_, 1);
    connect(search_, &QLineEdit::textChanged, this, [this] { search_pause_.start(); });
    days_ = new QComboBox;
    days_->setObjectName(QStringLiteral("guide_day"));
    bar->addWidget(days_);
    // The connection uses activated, which fires only on a user choice, so fill_days' programmatic
    // setCurrentIndex never scrolls the grid.
    connect(days_, &QComboBox::activated, this, &GuideDialog::choose_day);
    btn_now_ = make_button(QStringLiteral("◷  Agora"), "guide_now", "ghost");
    btn_scheduled_ = make_button(QStringLiteral("Agendados"), "guide_scheduled", "ghost");
    btn_source_ = make_button(QStringLiteral("⚙"), "guide_source", "ghost");
    btn_source_->setToolTip(QStringLiteral("Fonte do EPG (URL XMLTV) e atualizar o guia"));
    btn_close_ = make_button(QStringLiteral("✕  Sair do guia"), "closeButton");
    btn_close_->setToolTip(QStringLiteral("Fechar o guia de programação (Esc)"));
    for (QPushButton* b : {btn_now_, btn_scheduled_, btn_source_, btn_close_}) bar->addWidget(b);
    root->addLayout(bar);
    connect(btn_now_, &QPushButton::clicked, this, &GuideDialog::go_now);
    // After the schedule list closes, the grid and panel are redrawn, since recording and reminder
    // marks may have changed.
    if (deps_.scheduling) {
        connect(btn_scheduled_, &QPushButton::clicked, this, [this] {
            deps_.scheduling->open_list(this);
            view_->viewport()->update();
            update_hero();
        });
    } else {
        btn_scheduled_->setEnabled(false);
        btn_scheduled_->setToolTip(kNoScheduler);
    }
    // A null result from edit_source keeps the old channels_, but the categories and grid are
    // rebuilt either way.
    connect(btn_source_, &QPushButton::clicked, this, [this] {
        if (!deps_.edit_source) return;
        if (auto fresh = deps_.edit_source()) channels_ = std::move(fresh);
        fill_categories();
        populate();
    });
    // Closing rejects the dialog, while play_channel accepts it, so a caller can tell the two
    // outcomes apart.
    connect(btn_close_, &QPushButton::clicked, this, &QDialog::reject);

    // Grid.
    view_ = new GuideView(
        logos_, [this](const guide::GuideRow& row, const guide::EpgProgram& p) { return scheduled(row, p); }, deps_.clock);
    root->addWidget(view_, 1);
    connect(view_, &GuideView::selectionChanged, this, &GuideDialog::update_hero);
    connect(view_, &GuideView::activated, this, &GuideDialog::activate);
    connect(view_, &GuideView::menuRequested, this, &GuideDialog::open_menu);
    connect(logos_, &LogoStore::ready, this, &GuideDialog::update_hero);

    // Footer.
    auto* footer = new QHBoxLayout;
    info_ = new QLabel;
    info_->setObjectName(QStringLiteral("guide_info"));
    auto* hint = new QLabel(QStringLiteral("↑ ↓ ← → navegar  •  Enter assistir  •  botão direito: gravar / lembrar  •  "
                                           "Shift + roda do mouse: avançar no horário  •  Home: agora"));
    hint->setObjectName(QStringLiteral("guide_hint"));
    footer->addWidget(info_, 1);
    footer->addWidget(hint);
    root->addLayout(footer);

    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    connect(find, &QShortcut::activated, this, [this] {
        search_->setFocus();
        search_->selectAll();
    });
}

// The chosen category is remembered by text, with index 0 meaning all categories. It is restored
// only if it is still in the rebuilt list past index 0, otherwise the box falls back to index 0;
// for example, a category missing from a new source resets to all.
void GuideDialog::fill_categories() {
    const QString current = category_->currentIndex() > 0 ? category_->currentText() : QString();
    QSignalBlocker block(category_);
    category_->clear();
    category_->addItem(QStringLiteral("Todas as categorias"));
    if (channels_)
        for (const auto& c : guide::categories(*channels_)) category_->addItem(QString::fromStdString(c));
    const int again = current.isEmpty() ? 0 : category_->findText(current);
    category_->setCurrentIndex(again > 0 ? again : 0);
}

// Each day in the view's t0..t1 span stores its midnight as item data. The entry whose label
// equals today's label is selected, or index 0 if none matches.
void GuideDialog::fill_days() {
    QSignalBlocker block(days_);
    days_->clear();
    const double n = now();
    const QString today = guide::fmt_day(n, n);
    int today_index = 0;
    for (double midnight : guide::guide_days(view_->t0(), view_->t1())) {
        const QString label = guide::fmt_day(midnight, n);
        if (label == today) today_index = days_->count();
        days_->addItem(label, midnight);
    }
    days_->setCurrentIndex(today_index);
}

void GuideDialog::sync_chips() {
    chip_all_->setChecked(scope_ == guide::Scope::All);
    chip_fav_->setChecked(scope_ == guide::Scope::Favorites);
    chip_current_->setChecked(scope_ == guide::Scope::Current);
}

void GuideDialog::set_scope(guide::Scope scope) {
    scope_ = scope;
    sync_chips();
    populate();
}

// populate builds a RowQuery from the current scope, category, HD chip, search text and time.
void GuideDialog::populate() {
    QElapsedTimer timer;
    timer.start();
    guide::RowQuery query;
    query.scope = scope_;
    query.category = category_->currentIndex() > 0 ? category_->currentText().toStdString() : std::string();
    query.one_hd = chip_one_hd_->isChecked();
    query.search = search_->text().toStdString();
    query.now = now();
    std::unordered_set<std::string> favorites;
    guide::RowSources sources;
    // The favourites set lives on the stack, and sources only points to it for the duration of
    // build_rows.
    if (scope_ == guide::Scope::Favorites) {
        for (auto& url : deps_.channels.favorites().urls()) favorites.insert(std::move(url));
        sources.favorites = &favorites;
    }
    if (scope_ == guide::Scope::Current) {
        try {
            // The rows on screen index the host's list; another list means another index space.
            if (channels_ && deps_.channels.channels() == channels_->list()) sources.current = deps_.channels.visible_rows();
        } catch (...) {
            swallowed("guia: lista atual");
        }
    }
    if (deps_.channels.has_row_filters())
        sources.keeps = [this](const Channel& c) { return deps_.channels.keeps(c); };
    if (channels_) {
        result_ = guide::build_rows(*channels_, query, sources);
    } else {
        // With no channels there is an empty result spanning six hours from span_start(now), so
        // the view still has a time axis.
        result_ = {};
        result_.t0 = guide::span_start(query.now);
        result_.t1 = result_.t0 + 6 * 3600.0;
    }
    info_->setText(guide::footer_text(result_));
    // The first selection is computed while result_.rows still holds the rows, because they are
    // moved into the view on the next lines.
    const auto first = channels_ ? guide::first_selection(*channels_, result_.rows, query.search, query.now) : std::nullopt;
    const int count = static_cast<int>(result_.rows.size());
    view_->set_rows(std::move(result_.rows), result_.t0, result_.t1);
    // The moved-from vector is cleared to leave result_.rows in a known empty state.
    result_.rows.clear();
    // The days depend on the view's t0 and t1, so they are refilled only after set_rows.
    fill_days();
    // The last argument is true when a search is active.
    if (first) view_->select(first->row, first->prog, !query.search.empty());
    update_hero();
    app_log::info(QString::asprintf("Guia: %d canais em %.0f ms", count, static_cast<double>(timer.nsecsElapsed()) / 1e6)
                      .toStdString());
}

// go_now scrolls to the current time, selects what is airing in the current row and sets the day
// box to today's label. If findText returns -1, std::max turns that into index 0.
void GuideDialog::go_now() {
    view_->scroll_to_time(now(), 30);
    view_->select_now(view_->current_row());
    days_->setCurrentIndex(std::max(0, days_->findText(guide::fmt_day(now(), now()))));
    view_->setFocus();
}

// Picking today behaves like the "Agora" button. Any other day scrolls to day_anchor and selects
// the programme at that anchor in the current row, clamped into range. If pick returns a negative
// value, the selection is left as it was.
void GuideDialog::choose_day(int index) {
    if (index < 0 || index >= days_->count()) return;
    const double midnight = days_->itemData(index).toDouble();
    const double n = now();
    if (guide::fmt_day(midnight, n) == guide::fmt_day(n, n)) {
        go_now();
        return;
    }
    const double anchor = guide::day_anchor(midnight, view_->t0());
    view_->scroll_to_time(anchor, 0);
    const auto& rows = view_->rows();
    if (rows.empty()) return;
    const int row = std::clamp(view_->current_row(), 0, static_cast<int>(rows.size()) - 1);
    const int prog = rows[static_cast<std::size_t>(row)].pick(anchor);
    if (prog >= 0) view_->select(row, prog, false);
}

// A channel counts as having catch-up when catchup_info returns a value with a non-empty mode.
bool GuideDialog::has_catchup(const Channel& channel) const {
    const auto info = r32::catchup_info(channel);
    return info && !info->mode.empty();
}

// Recording is checked before reminder, so a programme marked both ways reports Record.
guide::Scheduled GuideDialog::scheduled(const guide::GuideRow& row, const guide::EpgProgram& p) const {
    if (!deps_.scheduling || !row.ch) return guide::Scheduled::None;
    const std::string url(row.ch->url());
    if (deps_.scheduling->scheduled(host::ScheduleKind::Record, url, p.start)) return guide::Scheduled::Record;
    if (deps_.scheduling->scheduled(host::ScheduleKind::Remind, url, p.start)) return guide::Scheduled::Remind;
    return guide::Scheduled::None;
}

// update_hero reads the view's selection, asks guide::panel for the texts and flags, and applies
// them to the panel widgets and buttons.
void GuideDialog::update_hero() {
    const auto* row = view_->selected_row();
    const auto* p = view_->selected_program();
    const double n = now();
    const bool catchup = row && row->ch && has_catchup(*row->ch);
    bool recorded = false;
    bool reminded = false;
    if (deps_.scheduling && row && p && row->ch) {
        const std::string url(row->ch->url());
        recorded = deps_.scheduling->scheduled(host::ScheduleKind::Record, url, p->start);
        reminded = deps_.scheduling->scheduled(host::ScheduleKind::Remind, url, p->start);
    }
    const guide::Panel panel = guide::panel(row, p, n, catchup, recorded, reminded, deps_.scheduling != nullptr);
    hero_over_->setText(panel.over);
    hero_title_->setText(panel.title);
    hero_meta_->setText(panel.meta);
    hero_meta_->setVisible(!panel.meta.isEmpty());
    // Two lines at most, cut at a word with "…".
    QString desc = panel.desc;
    QString tooltip;
    if (p) {
        const QFontMetrics fm(hero_desc_->font());
        // Before the first layout the label has no width of its own yet.
        const bool laid_out = hero_desc_->testAttribute(Qt::WA_WState_ExplicitShowHide) && hero_desc_->isVisible();
        const int width = laid_out && hero_desc_->width() > 0 ? std::max(300, hero_desc_->width()) : 700;
        QStringList lines;
        QString line;
        bool cut = false;
        // The description is wrapped greedily word by word. A word wider than the line still goes
        // on an empty line by itself. When a third line would begin, wrapping stops, trailing
        // punctuation and spaces are trimmed from the second line and "…" is added. The full text
        // then goes to the tooltip.
        const QStringList words = desc.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (int i = 0; i < words.size(); ++i) {
            const QString candidate = line.isEmpty() ? words[i] : line + QLatin1Char(' ') + words[i];
            if (fm.horizontalAdvance(candidate) <= width || line.isEmpty()) {
                line = candidate;
                continue;
            }
            lines << line;
            line = words[i];
            if (lines.size() == 2) {
                cut = true;
                break;
            }
        }
        // A line still being built is kept only when the text was not cut; on a cut, that pending
        // line is dropped.
        if (!cut && !line.isEmpty()) lines << line;
        if (cut) {
            QString last = lines.back();
            while (!last.isEmpty() && QStringLiteral(".,;: ").contains(last.back())) last.chop(1);
            lines.back() = last + QStringLiteral("…");
            tooltip = panel.desc;
        }
        desc = lines.join(QLatin1Char('\n'));
    }
    hero_desc_->setText(p ? desc : QString());
    hero_desc_->setToolTip(tooltip);
    hero_desc_->setVisible(p != nullptr);
    hero_bar_->setVisible(panel.bar_visible);
    hero_bar_->setValue(panel.bar_value);
    // The old pixmap and text are cleared first, so a row without a usable logo shows the first 14
    // characters of its name instead of the previous channel's logo.
    hero_logo_->setPixmap(QPixmap());
    hero_logo_->setText(QString());
    if (row) {
        const QPixmap* logo = logos_->get(row->logo);
        if (logo && !logo->isNull())
            hero_logo_->setPixmap(logo->scaled(130, 88, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        else
            hero_logo_->setText(qs(row->name).left(14));
    }
    btn_watch_->setText(panel.watch_text);
    btn_watch_->setEnabled(panel.watch_enabled);
    btn_from_start_->setVisible(panel.from_start_visible);
    btn_from_start_->setEnabled(panel.from_start_visible);
    btn_record_->setText(panel.record_text);
    btn_record_->setEnabled(panel.record_enabled);
    btn_remind_->setVisible(panel.remind_visible);
    btn_remind_->setText(panel.remind_text);
    btn_remind_->setEnabled(panel.remind_enabled);
    // Record and Remind carry the kNoScheduler tooltip only when there is no scheduler, and an
    // empty tooltip otherwise.
    const QString why = deps_.scheduling ? QString() : kNoScheduler;
    btn_record_->setToolTip(why);
    btn_remind_->setToolTip(why);
}

// ---- actions -------------------------------------------------------------------------------

void GuideDialog::activate() {
    // activate returns when nothing is selected. A future programme sets a reminder when a
    // scheduler exists, and anything else is watched.
    const auto* p = view_->selected_program();
    if (!p) return;
    if (guide::tile_state(*p, now()) == guide::TileState::Future) {
        // Without a scheduler a programme still to come is only selected.
        if (deps_.scheduling) schedule(host::ScheduleKind::Remind);
        return;
    }
    watch();
}

void GuideDialog::watch() {
    const auto* row = view_->selected_row();
    const auto* p = view_->selected_program();
    if (!row || !p || !row->ch) return;
    // guide::watch_by_catchup decides between replaying through catch-up and opening the live
    // channel.
    if (guide::watch_by_catchup(*p, now(), has_catchup(*row->ch)))
        catchup(*row->ch, *p);
    else
        play_channel(*row->ch);
}

void GuideDialog::watch_live() {
    const auto* row = view_->selected_row();
    if (row && row->ch) play_channel(*row->ch);
}

void GuideDialog::watch_from_start() {
    const auto* row = view_->selected_row();
    const auto* p = view_->selected_program();
    if (row && p && row->ch) catchup(*row->ch, *p);
}

void GuideDialog::catchup(const Channel& channel, const guide::EpgProgram& p) {
    // Without a scheduler, the catch-up time offset is 0 hours. A null copy means this channel has
    // no catch-up for this slot.
    const double tz = deps_.scheduling ? deps_.scheduling->catchup_tz_offset_hours() : 0.0;
    const auto copy = guide::catchup_copy(channel, p, now(), tz);
    if (!copy) {
        QMessageBox::information(this, QStringLiteral("Catch-up"),
                                 QStringLiteral("Este canal não oferece catch-up para este horário."));
        return;
    }
    play_channel(*copy);
}

// Once playing_ is set, later calls return at once, so a double activation plays only once. The
// dialog is accepted before deps_.play receives its own copy of the channel.
void GuideDialog::play_channel(const Channel& channel) {
    if (playing_) return;
    playing_ = true;
    auto chosen = std::make_shared<const Channel>(channel);
    accept();
    if (deps_.play) deps_.play(std::move(chosen));
}

// A past programme is never scheduled, and a reminder needs a future one, so Record accepts both
// airing and future programmes. An empty title becomes "Sem título", and if add fails nothing is
// notified or redrawn.
void GuideDialog::schedule(host::ScheduleKind kind) {
    const auto* row = view_->selected_row();
    const auto* p = view_->selected_program();
    if (!deps_.scheduling || !row || !p || !row->ch) return;
    const auto state = guide::tile_state(*p, now());
    if (state == guide::TileState::Past) return;
    if (kind == host::ScheduleKind::Remind && state != guide::TileState::Future) return;
    const std::string title = p->title.empty() ? std::string("Sem título") : std::string(p->title);
    if (!deps_.scheduling->add(kind, *row->ch, p->start, guide::prog_end(*p), title)) return;
    if (deps_.notify)
        deps_.notify((kind == host::ScheduleKind::Record ? QStringLiteral("Gravação agendada")
                                                         : QStringLiteral("Lembrete criado")) +
                         QStringLiteral(": ") + QString::fromStdString(title),
                     4000);
    view_->viewport()->update();
    update_hero();
}

void GuideDialog::open_menu(QPoint global_pos) {
    const auto* row = view_->selected_row();
    const auto* p = view_->selected_program();
    if (!row || !p || !row->ch) return;
    // Any previous menu is deleted later, and WA_DeleteOnClose also removes each menu when it
    // closes.
    if (menu_) menu_->deleteLater();
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("guide_menu"));
    menu_->setAttribute(Qt::WA_DeleteOnClose);
    // guide::context_menu decides which entries appear. Record and Remind are disabled without a
    // scheduler.
    for (const auto& entry : guide::context_menu(*p, now(), has_catchup(*row->ch))) {
        QAction* action = menu_->addAction(entry.text);
        switch (entry.kind) {
            case guide::MenuEntry::Kind::Watch: connect(action, &QAction::triggered, this, &GuideDialog::watch); break;
            case guide::MenuEntry::Kind::WatchLive:
                connect(action, &QAction::triggered, this, &GuideDialog::watch_live);
                break;
            case guide::MenuEntry::Kind::FromStart:
                connect(action, &QAction::triggered, this, &GuideDialog::watch_from_start);
                break;
            case guide::MenuEntry::Kind::Record:
            case guide::MenuEntry::Kind::Remind: {
                const auto kind = entry.kind == guide::MenuEntry::Kind::Record ? host::ScheduleKind::Record
                                                                               : host::ScheduleKind::Remind;
                action->setEnabled(deps_.scheduling != nullptr);
                action->setToolTip(deps_.scheduling ? QString() : kNoScheduler);
                connect(action, &QAction::triggered, this, [this, kind] { schedule(kind); });
                break;
            }
        }
    }
    // Tooltips are shown in the menu so that kNoScheduler is visible on the disabled entries.
    menu_->setToolTipsVisible(true);
    menu_->popup(global_pos);
}

// Enter is accepted here so that QDialog never routes it to a default button.
void GuideDialog::keyPressEvent(QKeyEvent* event) {
    // Enter belongs to the grid, never to a default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Only the first show runs go_now, and it is deferred by a zero-delay timer so that it runs after
// the show has been processed.
void GuideDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!first_show_) return;
    first_show_ = false;
    QTimer::singleShot(0, this, &GuideDialog::go_now);
}

}  // namespace zelvo::guide_ui
