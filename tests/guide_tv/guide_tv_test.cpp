// The guide grid window over a fake host: opening on now, filters, the panel and its actions,
// keys, mouse, days, the source dialog, painting and logos from a loopback server. Local time is
// São Paulo (UTC-3); now is 2027-01-15 05:00 local.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "core/epg/epg_cache.h"
#include "core/storage.h"
#include "features/complete_suite/epg_dialog.h"
#include "features/complete_suite/guide_service.h"
#include "features/guide_tv/guide_dialog.h"
#include "features/guide_tv/guide_tv_feature.h"
#include "features/guide_tv/guide_view.h"
#include "features/guide_tv/logo_store.h"
#include "support/fake_host.h"
#include "support/http_server.h"
#include "support/queued_events.h"
#include "support/temp_dir.h"

using namespace zelvo;
using guide::Geometry;
using guide_ui::GuideDialog;
using guide_ui::GuideView;
using guide_ui::LogoStore;

namespace {

const bool kTz = [] {
    ::setenv("TZ", "America/Sao_Paulo", 1);
    ::tzset();
    return true;
}();

constexpr qint64 kNow = 1'800'000'000;  // 2027-01-15 08:00 UTC
constexpr double H = 3600;

// Times are written with +0000, so they read as UTC; São Paulo is three hours earlier. An empty
// stop leaves out the attribute and an empty desc leaves out the element.
std::string prog(const std::string& channel, const std::string& start, const std::string& stop, const std::string& title,
                 const std::string& desc = "") {
    return "<programme channel=\"" + channel + "\" start=\"" + start + " +0000\"" +
           (stop.empty() ? std::string() : " stop=\"" + stop + " +0000\"") + "><title>" + title + "</title>" +
           (desc.empty() ? std::string() : "<desc>" + desc + "</desc>") + "</programme>";
}

// At kNow, 05:00 local, Globo's Madrugada has finished. Jornal is on air from 04:30 to 05:30, with
// Filme at 05:30 and Tarde after it. Esporte's Reprise has finished and Futebol is on air from
// 04:00 to 06:00. Cine's Antigo ended at 02:00, and Sessão and Noite run tomorrow at 17:00 and
// 19:00. Aberto starts at 05:40 with no stop. Jornal's description is long enough to need cutting
// to two lines.
const std::string kGuide =
    "<?xml version=\"1.0\"?>\n<tv>" + prog("globo", "20270115050000", "20270115060000", "Madrugada") +
    prog("globo", "20270115073000", "20270115083000", "Jornal",
         "Notícias do dia com muitos detalhes sobre tudo o que aconteceu no país e no mundo, previsão do tempo, "
         "esportes, economia, cultura, entrevistas longas e reportagens especiais que não cabem em duas linhas. "
         "Depois, a cobertura completa das eleições, os mercados de todo o mundo, o trânsito das capitais, a agenda "
         "cultural da semana, um debate com especialistas e, no fim, os melhores momentos do dia em imagens.") +
    prog("globo", "20270115083000", "20270115100000", "Filme") + prog("globo", "20270115100000", "20270115110000", "Tarde") +
    prog("esporte", "20270115060000", "20270115070000", "Reprise") +
    prog("esporte", "20270115070000", "20270115090000", "Futebol") +
    prog("cine", "20270115040000", "20270115050000", "Antigo") +
    prog("cine", "20270116200000", "20270116220000", "Sessão") + prog("cine", "20270116220000", "20270117000000", "Noite") +
    prog("aberto", "20270115084000", "", "Aberto sem fim") + "</tv>";

// The archive address uses port 9 on loopback. The tests below compare it only by prefix.
const std::vector<Attr> kCatchup = {{"catchup", "default"}, {"catchup-source", "http://127.0.0.1:9/arch/{utc}-{utcend}"}};

// The two Globo versions share a tvg-id and so make one row showing the HD URL. Sem guia has no
// tvg-id and no row. Esporte and Aberto carry catch-up attributes.
std::vector<Channel> fixture_channels() {
    auto with = [](std::vector<Attr> a, const std::vector<Attr>& more) {
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    return {Channel::make("Globo [SD]", "Abertos", "", "http://tv/globo-sd", {{"tvg-id", "globo"}}),
            Channel::make("Globo [HD]", "Abertos", "", "http://tv/globo-hd", {{"tvg-id", "globo"}}),
            Channel::make("Esporte", "Esportes|Ao vivo", "", "http://tv/esporte",
                          with({{"tvg-id", "esporte"}, {"tvg-chno", "101"}}, kCatchup)),
            Channel::make("Cine", "Filmes", "", "http://tv/cine", {{"tvg-id", "cine"}}),
            Channel::make("Sem guia", "Filmes", "", "http://tv/nada"),
            Channel::make("Aberto", "Filmes", "", "http://tv/aberto", with({{"tvg-id", "aberto"}}, kCatchup))};
}

// Records every add and answers scheduled() from those records. After an add, the guide's buttons
// switch to their created captions. open_list only counts its calls.
struct FakeScheduling final : host::Scheduling {
    struct Item {
        host::ScheduleKind kind;
        std::string url;
        double start;
        std::string title;
    };
    std::vector<Item> adds;
    int lists = 0;
    bool scheduled(host::ScheduleKind kind, const std::string& url, double start) const override {
        for (const auto& i : adds)
            if (i.kind == kind && i.url == url && i.start == start) return true;
        return false;
    }
    // The stop argument is ignored and the add always succeeds.
    bool add(host::ScheduleKind kind, const Channel& c, double start, double, const std::string& title) override {
        adds.push_back({kind, std::string(c.url()), start, title});
        return true;
    }
    void open_list(QWidget*) override { ++lists; }
    double catchup_tz_offset_hours() const override { return 0; }
};

struct Guide {
    test::TempDir data;
    test::FakeHost host;
    FakeScheduling sched;
    std::unique_ptr<suite::GuideService> service;
    std::unique_ptr<GuideTvFeature> feature;

    // The clock and the list are set before the service is built. The guide is loaded before the
    // feature starts, so the first opening finds an index. An empty doc leaves the service without
    // one, and with_scheduler false passes no scheduler.
    explicit Guide(bool with_scheduler = true, const std::string& doc = kGuide) {
        host.clock.at = QDateTime::fromSecsSinceEpoch(kNow);
        host.declare(QStringLiteral("guide"));
        host.list = std::make_shared<const std::vector<Channel>>(fixture_channels());
        service = std::make_unique<suite::GuideService>(data / "complete_suite", host, host.clock);
        if (!doc.empty()) load(doc, "guia.xml");
        feature = std::make_unique<GuideTvFeature>(host.host(), *service, with_scheduler ? &sched : nullptr);
        feature->start();
    }
    ~Guide() {
        // The feature is shut down before the service it was given.
        feature->shutdown();
        service->shutdown();
    }
    void load(const std::string& doc, const std::string& name) {
        test::write_file(data / name, doc);
        service->set_source(QString::fromStdString((data / name).string()));
        bool done = false;
        // The failure callback fails the test but still ends the wait, so a bad load does not hang
        // until the timeout.
        service->load([&](qint64) { done = true; }, [&](const QString& m) { ADD_FAILURE() << m.toStdString(); done = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    }
    GuideDialog* open() {
        host.action(QStringLiteral("guide"))->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return feature->window() != nullptr; }, 10000));
        GuideDialog* d = feature->window();
        // On timeout this returns null, so the caller's ASSERT reports the failure.
        if (!d) return nullptr;
        d->resize(1400, 900);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
        // The first display jumps to now on the next turn of the event loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return d->view()->selected().has_value(); }, 5000));
        // The first display is settled once the left edge reaches now - 30 min.
        EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(d->view()->visible_span().first - (kNow - 1800)) < 1; }, 5000));
        return d;
    }
    template <class T>
    static T* child(QWidget* w, const char* name) {
        // Children are found by objectName.
        auto* c = w->findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    static QString text(QWidget* w, const char* name) { return child<QLabel>(w, name)->text(); }
    static QPushButton* button(QWidget* w, const char* name) { return child<QPushButton>(w, name); }
    static void click(QWidget* w, const char* name) { QTest::mouseClick(button(w, name), Qt::LeftButton); }
    // Rows by name, in order.
    static QStringList names(GuideView* v) {
        QStringList out;
        for (const auto& r : v->rows()) out << QString::fromStdString(r.name);
        return out;
    }
    static int row_of(GuideView* v, const char* name) {
        const auto n = names(v);
        // Returns -1 when no row has that name.
        return static_cast<int>(n.indexOf(QLatin1String(name)));
    }
    static QString selected_title(GuideView* v) {
        const auto* p = v->selected_program();
        // Titles are UTF-8 bytes in a string; an empty QString stands for no selection.
        return p ? QString::fromUtf8(p->title.data(), static_cast<qsizetype>(p->title.size())) : QString();
    }
    // Mouse on a programme's tile, scrolled into view first.
    static QPoint tile_point(GuideView* v, int row, int prog) {
        v->select(row, prog, true);
        return v->tile_rect(row, prog).center().toPoint();
    }
    bool played(const std::string& url, const std::string& name = {}) {
        const bool ok = QTest::qWaitFor([&] { return !host.played.empty(); }, 5000);
        if (!ok) return false;
        // rfind(url, 0) == 0 is a prefix test, so catch-up URLs whose times vary still match on
        // their fixed part.
        EXPECT_EQ(std::string(host.played.back()->url()).rfind(url, 0), 0u) << host.played.back()->url();
        if (!name.empty()) {
            EXPECT_EQ(host.played.back()->name(), name);
        }
        return true;
    }
};

TEST(GuideWindow, OpensOnNowWithOneVersionPerChannel) {
    Guide g;
    auto* d = g.open();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->objectName(), QStringLiteral("tvGuide"));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Guia de programação"));
    EXPECT_TRUE(d->isModal());
    auto* v = d->view();
    // Sem guia has no row, and the SD version of Globo is hidden behind HD.
    EXPECT_EQ(Guide::names(v), (QStringList{"Globo", "Esporte", "Cine", "Aberto"}));
    EXPECT_EQ(v->rows()[1].number, "101");
    // Esporte's number comes from tvg-chno, and its group is the part after the |.
    EXPECT_EQ(v->rows()[1].group, "Ao vivo");
    EXPECT_EQ(v->rows()[0].ch->url(), "http://tv/globo-hd");
    EXPECT_EQ(Guide::text(d, "guide_info"),
              QStringLiteral("4 canais com guia  ·  1 versões repetidas escondidas (SD, FHD, H265)"));
    // On now: 30 minutes of lead, the programme on air in the first row.
    EXPECT_NEAR(v->visible_span().first, kNow - 1800, 10);
    // Jornal is on air now in the first row.
    EXPECT_EQ(Guide::selected_title(v), QStringLiteral("Jornal"));
    EXPECT_EQ(Guide::text(d, "guide_over"), QStringLiteral("AO VIVO  ·  1  GLOBO"));
    EXPECT_EQ(Guide::text(d, "guide_meta"), QStringLiteral("Hoje, 15 jan  ·  04:30 – 05:30  ·  1 h  ·  restam 30 min"));
    // Two lines of description, cut with "…" and the whole text in the tooltip.
    auto* desc = Guide::child<QLabel>(d, "guide_desc");
    // At most one newline means at most two lines.
    EXPECT_LE(desc->text().count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(desc->text().endsWith(QStringLiteral("…")));
    EXPECT_TRUE(desc->toolTip().startsWith(QStringLiteral("Notícias do dia")));
    EXPECT_TRUE(Guide::child<QWidget>(d, "guide_bar")->isVisible());

    // The chip off: every version, no hidden-versions text, the choice saved.
    Guide::click(d, "guide_chip_one_hd");
    EXPECT_EQ(Guide::names(v), (QStringList{"Globo [SD]", "Globo [HD]", "Esporte", "Cine", "Aberto"}));
    EXPECT_EQ(Guide::text(d, "guide_info"), QStringLiteral("5 canais com guia"));
    // The chip's state is saved under guide_one_hd in the shared EPG config and mirrored by the
    // service.
    const auto config = storage::load_json(g.data / "complete_suite" / epg::EPG_CONFIG_FILE, json::object());
    EXPECT_EQ(config.value("guide_one_hd", true), false);
    EXPECT_FALSE(g.service->guide_one_hd());
}

TEST(GuideWindow, WithoutProgrammesAnInformationBox) {
    Guide g(true, "");
    QString seen;
    // The message box is modal and would block trigger(). The timer's handler runs inside the
    // box's loop, waits for it, records its title and text, and accepts it.
    QTimer::singleShot(0, [&] {
        (void)QTest::qWaitFor([&] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, 5000);
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = box->windowTitle() + QLatin1Char('|') + box->text();
            box->accept();
        }
    });
    g.host.action(QStringLiteral("guide"))->trigger();
    EXPECT_EQ(seen, QStringLiteral("Guia|O guia (EPG) ainda não foi carregado.\n"
                                   "Ele é detectado automaticamente pela lista ou configurado com a tecla G."));
    // No guide window is left behind.
    EXPECT_EQ(g.feature->window(), nullptr);
}

TEST(GuideWindow, ScopesCategoriesSearchAndTheEmptyFilter) {
    Guide g;
    // A current page is set, so the guide opens on the Current scope and follows the page order:
    // index 3 Cine, then index 2 Esporte.
    g.host.rows = std::vector<std::size_t>{3, 2};  // the channels page shows part of the list
    // Favourites are matched by URL.
    g.host.favorites().add("http://tv/aberto");
    auto* d = g.open();
    ASSERT_TRUE(d);
    auto* v = d->view();
    EXPECT_EQ(d->scope(), guide::Scope::Current);
    EXPECT_TRUE(Guide::button(d, "guide_chip_current")->isChecked());
    EXPECT_EQ(Guide::names(v), (QStringList{"Cine", "Esporte"}));
    Guide::click(d, "guide_chip_fav");
    EXPECT_FALSE(Guide::button(d, "guide_chip_current")->isChecked());
    EXPECT_EQ(Guide::names(v), (QStringList{"Aberto"}));
    Guide::click(d, "guide_chip_all");
    EXPECT_EQ(Guide::names(v).size(), 4);

    auto* category = Guide::child<QComboBox>(d, "guide_category");
    EXPECT_EQ(category->itemText(0), QStringLiteral("Todas as categorias"));
    // Entry 0 means every category. The sorted groups follow: Abertos, Esportes|Ao vivo, Filmes.
    // So Filmes is the last entry and End picks it.
    EXPECT_EQ(category->itemText(3), QStringLiteral("Filmes"));
    category->setFocus();
    QTest::keyClick(category, Qt::Key_End);  // "Filmes"
    EXPECT_EQ(category->currentText(), QStringLiteral("Filmes"));
    // Sem guia also belongs to Filmes but has no row.
    EXPECT_EQ(Guide::names(v), (QStringList{"Cine", "Aberto"}));
    // Home goes back to every category before the search.
    QTest::keyClick(category, Qt::Key_Home);

    // The search waits for a pause; an empty result leaves the panel with nothing to do.
    auto* search = Guide::child<QLineEdit>(d, "guide_search");
    search->setFocus();
    QTest::keyClicks(search, "zzz");
    EXPECT_EQ(Guide::names(v).size(), 4);  // not yet
    // The wait covers the pause before the search runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->rows().empty(); }, 3000));
    EXPECT_TRUE(Guide::text(d, "guide_info").startsWith(QStringLiteral("0 canais com guia")));
    EXPECT_EQ(Guide::text(d, "guide_title"), QStringLiteral("Selecione um programa"));
    for (const char* b : {"guide_watch", "guide_from_start", "guide_record", "guide_remind"})
        EXPECT_FALSE(Guide::button(d, b)->isEnabled()) << b;
    // The field's clear button refills; a selection enables the buttons again.
    auto* clear = search->findChild<QToolButton*>();
    ASSERT_TRUE(clear);
    QTest::mouseClick(clear, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->rows().size() == 4; }, 3000));
    // Row 0, programme 1 is Jornal.
    v->select(0, 1, true);
    EXPECT_TRUE(Guide::button(d, "guide_watch")->isEnabled());
    EXPECT_TRUE(Guide::button(d, "guide_record")->isEnabled());

    // A title search selects the matching programme, numbers stay put.
    search->setText(QStringLiteral("sessão"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->rows().size() == 1; }, 3000));
    // sessão matches Cine's programme tomorrow. Cine keeps number 3, its place among the four
    // rows, even as the only row.
    EXPECT_EQ(v->rows()[0].number, "3");
    EXPECT_EQ(Guide::selected_title(v), QStringLiteral("Sessão"));
    // Ctrl+F goes back to the field.
    v->setFocus();
    // The key is sent to the dialog while focus is on the grid.
    QTest::keyClick(d, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(search->hasFocus());
}

TEST(GuideWindow, DoubleClickOnAComingProgrammeCreatesAReminder) {
    Guide g;
    auto* d = g.open();
    ASSERT_TRUE(d);
    auto* v = d->view();
    const QPoint at = Guide::tile_point(v, 0, 2);  // Filme, 05:30
    // A double-click on a programme that has not started creates a reminder instead of playing,
    // and the window stays open.
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(g.sched.adds.size(), 1u);
    EXPECT_EQ(g.sched.adds[0].kind, host::ScheduleKind::Remind);
    // The Globo row uses the HD URL.
    EXPECT_EQ(g.sched.adds[0].url, "http://tv/globo-hd");
    EXPECT_EQ(g.sched.adds[0].title, "Filme");
    // The caption comes from the scheduler's scheduled() answer, which now sees the add.
    EXPECT_EQ(Guide::button(d, "guide_remind")->text(), QStringLiteral("⏰  Lembrete criado"));
    EXPECT_EQ(g.host.statuses.back(), QStringLiteral("Lembrete criado: Filme"));
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(g.host.played.empty());
    // Recording from the panel.
    Guide::click(d, "guide_record");
    EXPECT_EQ(g.sched.adds.back().kind, host::ScheduleKind::Record);
    EXPECT_EQ(Guide::button(d, "guide_record")->text(), QStringLiteral("●  Gravação agendada"));
    EXPECT_EQ(g.host.statuses.back(), QStringLiteral("Gravação agendada: Filme"));
    // The list of scheduled items.
    Guide::click(d, "guide_scheduled");
    // The scheduled button only opens the scheduler's list.
    EXPECT_EQ(g.sched.lists, 1);
}

TEST(GuideWindow, WithoutASchedulerRecordingIsDisabledWithAReason) {
    Guide g(false);
    auto* d = g.open();
    ASSERT_TRUE(d);
    auto* v = d->view();
    const QPoint at = Guide::tile_point(v, 0, 2);
    // Without a scheduler, a double-click on a coming programme only selects it.
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(d->isVisible());  // only selected
    EXPECT_EQ(Guide::selected_title(v), QStringLiteral("Filme"));
    for (const char* b : {"guide_record", "guide_remind", "guide_scheduled"}) {
        EXPECT_FALSE(Guide::button(d, b)->isEnabled()) << b;
        // Each disabled button carries a tooltip giving the reason.
        EXPECT_FALSE(Guide::button(d, b)->toolTip().isEmpty()) << b;
    }
    // Filme is a coming programme, so its menu offers watch-now, record and remind, and only
    // watching is enabled here.
    d->open_menu(v->viewport()->mapToGlobal(at));
    ASSERT_TRUE(d->menu());
    const auto actions = d->menu()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_FALSE(actions[2]->isEnabled());
}

TEST(GuideWindow, WatchingPlaysLiveCatchupOrLiveForTheFuture) {
    struct Case {
        const char* row;
        int prog;
        const char* button;
        const char* caption;
        const char* url;
        const char* name;
    };
    const Case cases[] = {
        // Finished, no catch-up: the live channel.
        {"Globo", 0, "guide_watch", "▶  Assistir canal", "http://tv/globo-hd", "Globo [HD]"},
        // Finished with catch-up: the archive copy.
        {"Esporte", 0, "guide_watch", "⏪  Assistir (catch-up)", "http://127.0.0.1:9/arch/", "⏪ Esporte — Reprise"},
        // On air with catch-up: from the start.
        {"Esporte", 1, "guide_from_start", "⏪  Do início", "http://127.0.0.1:9/arch/", "⏪ Esporte — Futebol"},
        // Not started, no stop, catch-up offered: still the live channel.
        {"Aberto", 0, "guide_watch", "▶  Assistir", "http://tv/aberto", "Aberto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Guide g;
        auto* d = g.open();
        ASSERT_TRUE(d);
        // A QPointer becomes null when the dialog is deleted, which is how closing is detected.
        QPointer<GuideDialog> alive(d);
        d->view()->select(Guide::row_of(d->view(), c.row), c.prog, true);
        EXPECT_EQ(Guide::button(d, c.button)->text(), QString::fromUtf8(c.caption));
        Guide::click(d, c.button);
        // The guide closes first; the play follows on the next turn.
        EXPECT_TRUE(g.host.played.empty());
        // Catch-up copies carry the mark, the channel and the programme in their name.
        EXPECT_TRUE(g.played(c.url, c.name));
        // The dialog is deleted after playing.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !alive; }, 3000));
    }
}

TEST(GuideWindow, EveryMenuEntryAndTheRemindButtonDoWhatTheySay) {
    struct Case {
        const char* row;
        int prog;
        const char* entry;
        const char* url;  // played; empty: scheduled instead
        host::ScheduleKind kind;
    };
    const Case cases[] = {
        {"Globo", 2, "▶  Assistir canal agora", "http://tv/globo-hd", host::ScheduleKind::None},
        {"Globo", 2, "●  Gravar este programa", "", host::ScheduleKind::Record},
        {"Globo", 0, "▶  Assistir", "http://tv/globo-hd", host::ScheduleKind::None},
        {"Esporte", 0, "⏪  Assistir (catch-up)", "http://127.0.0.1:9/arch/", host::ScheduleKind::None},
        {"Esporte", 1, "▶  Assistir", "http://tv/esporte", host::ScheduleKind::None},
        {"Esporte", 1, "⏪  Assistir do início", "http://127.0.0.1:9/arch/", host::ScheduleKind::None},
        {"Esporte", 1, "●  Gravar este programa", "", host::ScheduleKind::Record},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        Guide g;
        auto* d = g.open();
        ASSERT_TRUE(d);
        auto* v = d->view();
        const QPoint at = Guide::tile_point(v, Guide::row_of(v, c.row), c.prog);
        QTest::mouseClick(v->viewport(), Qt::RightButton, {}, at);
        // The menu is shown asynchronously, so the test waits for it to become visible.
        ASSERT_TRUE(QTest::qWaitFor([&] { return d->menu() && d->menu()->isVisible(); }, 3000));
        QMenu* menu = d->menu();
        QAction* entry = nullptr;
        for (auto* a : menu->actions())
            if (a->text() == QString::fromUtf8(c.entry)) entry = a;
        ASSERT_TRUE(entry);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        // An empty URL marks the cases expected to schedule instead of play.
        if (*c.url) {
            EXPECT_TRUE(g.played(c.url));
        } else {
            ASSERT_EQ(g.sched.adds.size(), 1u);
            EXPECT_EQ(g.sched.adds[0].kind, c.kind);
            // Only Record cases reach this branch, and each changes the record button's caption.
            EXPECT_EQ(Guide::button(d, "guide_record")->text(), QStringLiteral("●  Gravação agendada"));
        }
    }
    Guide g;
    auto* d = g.open();
    ASSERT_TRUE(d);
    d->view()->select(0, 2, true);
    // The remind button on Filme schedules a Remind, just as the menu entry does.
    Guide::click(d, "guide_remind");
    ASSERT_EQ(g.sched.adds.size(), 1u);
    EXPECT_EQ(g.sched.adds[0].kind, host::ScheduleKind::Remind);
    EXPECT_EQ(Guide::button(d, "guide_remind")->text(), QStringLiteral("⏰  Lembrete criado"));
}

TEST(GuideWindow, ContextMenuEntriesAndKeys) {
    Guide g;
    auto* d = g.open();
    ASSERT_TRUE(d);
    auto* v = d->view();
    // Right press on the coming programme: the menu by state.
    const QPoint at = Guide::tile_point(v, 0, 2);
    QTest::mouseClick(v->viewport(), Qt::RightButton, {}, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->menu() && d->menu()->isVisible(); }, 3000));
    QStringList texts;
    for (auto* a : d->menu()->actions()) texts << a->text();
    EXPECT_EQ(texts, (QStringList{"▶  Assistir canal agora", "●  Gravar este programa", "⏰  Lembrar quando começar"}));
    QMenu* menu = d->menu();
    // The third entry is the reminder.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[2]).center());
    ASSERT_EQ(g.sched.adds.size(), 1u);
    EXPECT_EQ(g.sched.adds[0].kind, host::ScheduleKind::Remind);

    // Keys on the grid.
    v->setFocus();
    v->select(0, 3, true);  // Globo's last programme
    // Tarde is Globo's last programme, so Right leaves the selection where it is.
    QTest::keyClick(v, Qt::Key_Right);
    EXPECT_EQ(v->selected(), (guide::Sel{0, 3}));
    QTest::keyClick(v, Qt::Key_Left);
    EXPECT_EQ(v->selected(), (guide::Sel{0, 2}));
    v->select(3, 0, true);  // the last row
    // Aberto is the last row, so Down stays on it.
    QTest::keyClick(v, Qt::Key_Down);
    EXPECT_EQ(v->selected()->row, 3);
    QTest::keyClick(v, Qt::Key_PageUp);
    EXPECT_EQ(v->selected()->row, 0);
    QTest::keyClick(v, Qt::Key_Down);
    EXPECT_EQ(v->selected()->row, 1);
    QTest::keyClick(v, Qt::Key_PageDown);
    // With four rows, PageDown from row 1 reaches the last row.
    EXPECT_EQ(v->selected()->row, 3);
    QTest::keyClick(v, Qt::Key_Up);
    EXPECT_EQ(v->selected()->row, 2);
    QTest::keyClick(v, Qt::Key_Up);
    EXPECT_EQ(v->selected()->row, 1);
    // Scrolls far ahead so that Home has somewhere to come back from.
    v->scroll_to_time(kNow + 10 * H, 0);
    QTest::keyClick(v, Qt::Key_Home);
    EXPECT_NEAR(v->visible_span().first, kNow - 1800, 10);
    // Home returns to now and selects what is on air in the current row, row 1, Esporte.
    EXPECT_EQ(Guide::selected_title(v), QStringLiteral("Futebol"));
    // The Menu key opens the menu of the selection; Enter watches what is on air.
    QTest::keyClick(v, Qt::Key_Menu);
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->menu() && d->menu()->isVisible(); }, 3000));
    // Futebol is on air with catch-up, so the second entry watches from the start.
    EXPECT_EQ(d->menu()->actions()[1]->text(), QStringLiteral("⏪  Assistir do início"));
    d->menu()->close();
    QTest::keyClick(v, Qt::Key_Return);
    // Enter plays the live channel, not the archive.
    EXPECT_TRUE(g.played("http://tv/esporte"));
}

TEST(GuideWindow, MouseWheelDaysAndNow) {
    Guide g;
    auto* d = g.open();
    ASSERT_TRUE(d);
    auto* v = d->view();
    // Shift + wheel: a notch forward is 30 minutes back.
    const int before = v->horizontalScrollBar()->value();
    const QPointF pos(v->viewport()->width() / 2.0, 200);
    QWheelEvent back(pos, v->viewport()->mapToGlobal(pos), {}, QPoint(0, 120), Qt::NoButton, Qt::ShiftModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(v->viewport(), &back);
    // A notch of 120 moves 180 px, which is 30 minutes at 6 px a minute. A positive delta moves
    // back.
    EXPECT_EQ(v->horizontalScrollBar()->value(), before - 180);
    QWheelEvent rows(pos, v->viewport()->mapToGlobal(pos), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(v->viewport(), &rows);
    // A plain wheel does not scroll horizontally.
    EXPECT_EQ(v->horizontalScrollBar()->value(), before - 180);

    // A press in the channel column selects what is on air there.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(100, v->y_of(1) + 30));
    EXPECT_EQ(Guide::selected_title(v), QStringLiteral("Futebol"));
    // Hovering a tile shows the pointing hand.
    QTest::mouseMove(v->viewport(), v->tile_rect(1, 1).center().toPoint());
    EXPECT_TRUE(QTest::qWaitFor([&] { return v->viewport()->cursor().shape() == Qt::PointingHandCursor; }, 2000));

    // Tomorrow puts its 18:00 at the left edge and selects there in the current row.
    auto* days = Guide::child<QComboBox>(d, "guide_day");
    EXPECT_EQ(days->currentText(), QStringLiteral("Hoje, 15 jan"));
    const int tomorrow = days->findText(QStringLiteral("Amanhã, 16 jan"));
    ASSERT_GE(tomorrow, 0);
    // The last argument false selects without scrolling, so the day combo still shows today.
    v->select(Guide::row_of(v, "Cine"), 0, false);
    // Tomorrow is the next entry, so one Down picks it.
    ASSERT_EQ(tomorrow, days->currentIndex() + 1);
    days->setFocus();
    QTest::keyClick(days, Qt::Key_Down);
    const double tomorrow_18 = static_cast<double>(
        QDateTime(QDate(2027, 1, 16), QTime(18, 0)).toSecsSinceEpoch());
    EXPECT_NEAR(v->visible_span().first, tomorrow_18, 10);
    // At 18:00 tomorrow, Cine's Sessão, 17:00 to 19:00 local, is on air in the current row.
    EXPECT_EQ(Guide::selected_title(v), QStringLiteral("Sessão"));
    // "◷  Agora" comes back.
    Guide::click(d, "guide_now");
    EXPECT_NEAR(v->visible_span().first, kNow - 1800, 10);
    EXPECT_EQ(days->currentText(), QStringLiteral("Hoje, 15 jan"));
    // Going back to now also returns focus to the grid.
    EXPECT_TRUE(v->hasFocus());
    // Esc and "✕  Sair do guia" close.
    QPointer<GuideDialog> alive(d);
    QTest::keyClick(v, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alive; }, 3000));
    auto* again = g.open();
    ASSERT_TRUE(again);
    QPointer<GuideDialog> second(again);
    Guide::click(again, "closeButton");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !second; }, 3000));
    // Closing, by either route, plays nothing.
    EXPECT_TRUE(g.host.played.empty());
}

TEST(GuideWindow, PaintsTheNowLineAndTheSelectedOutline) {
    Guide g;
    auto* d = g.open();
    ASSERT_TRUE(d);
    auto* v = d->view();
    v->select(1, 1, true);  // Futebol, on air
    v->scroll_to_time(kNow, 30);
    const QImage img = v->viewport()->grab().toImage();
    // This is the x position of now within the viewport.
    const int now_x = static_cast<int>(std::lround(v->x_of(kNow)));
    // Between two tiles of the first row, below the ruler.
    const QColor line = img.pixelColor(now_x, v->y_of(0) + 2);
    EXPECT_GT(line.red(), 170) << line.name().toStdString();
    EXPECT_LT(line.green(), 90) << line.name().toStdString();
    const QRectF tile = v->tile_rect(1, 1);
    // The tile began before the left edge: its visible part starts at the column.
    EXPECT_LT(tile.left(), Geometry::CH_W);
    // 60 px right of the channel column lies inside the visible part of the selected tile.
    const int mid = Geometry::CH_W + 60;
    // The outline is light at the tile's top edge.
    const QColor outline = img.pixelColor(mid, static_cast<int>(std::lround(tile.top())));
    EXPECT_GT(outline.red(), 200);
    EXPECT_GT(outline.green(), 200);
    EXPECT_GT(outline.blue(), 200);
    // The inside of the selected tile is the selected fill.
    EXPECT_EQ(img.pixelColor(mid, static_cast<int>(tile.top() + 6)), QColor(0x2C, 0x6A, 0x9E));
    // A finished programme that began before the span keeps its title at the left edge: its tile
    // starts left of the column, so text begins 10 px right of it.
    EXPECT_LT(v->x_of(kNow - 2 * H), Geometry::CH_W + 1);
}

TEST(GuideWindow, SourceButtonLoadsANewGuideAndRefills) {
    Guide g;
    auto* d = g.open();
    ASSERT_TRUE(d);
    const std::string fresh = "<?xml version=\"1.0\"?>\n<tv>" +
                              prog("cine", "20270115070000", "20270115090000", "Novo filme") + "</tv>";
    test::write_file(g.data / "novo.xml", fresh);
    bool inside = false;
    // The source dialog is modal. The timer's handler runs inside its loop, sets the new file,
    // presses update and waits for a new non-empty index before closing.
    QTimer::singleShot(0, [&] {
        (void)QTest::qWaitFor([&] { return qobject_cast<suite::EPGDialog*>(QApplication::activeModalWidget()) != nullptr; }, 5000);
        auto* epg = qobject_cast<suite::EPGDialog*>(QApplication::activeModalWidget());
        if (!epg) return;
        inside = true;
        epg->source_input->setText(QString::fromStdString((g.data / "novo.xml").string()));
        const auto old = g.service->index();
        QTest::mouseClick(epg->btn_update, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return g.service->index() != old && !g.service->index()->empty(); }, 10000));
        epg->reject();
    });
    Guide::click(d, "guide_source");
    EXPECT_TRUE(inside);
    // After the source dialog closes, the rows are rebuilt from the new index, where only Cine has
    // a programme.
    EXPECT_EQ(Guide::names(d->view()), (QStringList{"Cine"}));
    d->go_now();
    // Novo filme, 04:00 to 06:00 local, is on air now.
    EXPECT_EQ(Guide::selected_title(d->view()), QStringLiteral("Novo filme"));
}

TEST(GuideWindow, MatchingIsCachedBetweenOpenings) {
    Guide g;
    ASSERT_TRUE(g.open());
    const auto first = g.feature->cached();
    g.feature->window()->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return g.feature->window() == nullptr; }, 3000));
    ASSERT_TRUE(g.open());
    // Reopening with the same list object reuses the same matching.
    EXPECT_EQ(g.feature->cached(), first);
    g.feature->window()->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return g.feature->window() == nullptr; }, 3000));
    // Another list: matched again.
    g.host.list = std::make_shared<const std::vector<Channel>>(fixture_channels());
    ASSERT_TRUE(g.open());
    // A list with equal contents but a new object is matched again.
    EXPECT_NE(g.feature->cached(), first);
}

// ---- logos ---------------------------------------------------------------------------------

std::string png_bytes() {
    // A 200 × 100 green PNG, served by LogoServer and written to disk for the local tests.
    QImage img(200, 100, QImage::Format_RGB32);
    img.fill(Qt::green);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out.toStdString();
}

// Fakes a logo server. Each request raises in_flight and lifts most to the highest count seen,
// then waits delay_ms and answers according to the text in its target.
struct LogoServer {
    std::atomic<int> in_flight{0};
    std::atomic<int> most{0};
    std::atomic<int> delay_ms{0};
    std::string png = png_bytes();
    test::TestHttpServer server{[this](const test::TestRequest& req, test::TestConnection& conn) {
        const int now = ++in_flight;
        int seen = most.load();
        // compare_exchange_weak reloads seen when it fails. The loop ends once the stored peak is
        // at least now.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        if (delay_ms > 0) conn.pause_ms(delay_ms);
        if (req.target.find("missing") != std::string::npos)
            conn.send(test::http_response(404, "no"));
        else if (req.target.find("empty") != std::string::npos)
            conn.send(test::http_response(200, ""));
        else if (req.target.find("text") != std::string::npos)
            conn.send(test::http_response(200, "not an image"));
        else
            conn.send(test::http_response(200, png, {{"Content-Type", "image/png"}}));
        --in_flight;
    }};
    int count(const std::string& part) const {
        int n = 0;
        for (const auto& r : server.requests()) n += r.target.find(part) != std::string::npos;
        return n;
    }
};

TEST(GuideLogos, OneRequestPerLogoFailuresNotRetriedAtMostSix) {
    LogoServer s;
    s.delay_ms = 300;
    LogoStore store(logos::Origin{});
    int ready = 0;
    QObject::connect(&store, &LogoStore::ready, [&] { ++ready; });
    std::vector<std::string> refs;
    for (int i = 0; i < 7; ++i) refs.push_back(s.server.url("/slow" + std::to_string(i) + ".png"));
    // get answers null while a logo is being fetched and starts one fetch for each reference.
    for (const auto& r : refs) EXPECT_EQ(store.get(r), nullptr);
    EXPECT_EQ(store.get(refs[0]), nullptr);  // asked again while fetching: no second request
    // ready is counted once per finished fetch.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready == 7; }, 10000));
    // With a 300 ms delay, all seven requests overlap, so this bounds how many run at once.
    EXPECT_LE(s.most.load(), LogoStore::kMaxFetches);
    EXPECT_EQ(s.count("/slow0.png"), 1);
    const QPixmap* logo = store.get(refs[0]);
    ASSERT_TRUE(logo);
    // 200 × 100 scaled to 88 × 44 keeps its 2:1 shape.
    EXPECT_EQ(logo->size(), QSize(88, 44));  // scaled once, aspect kept

    s.delay_ms = 0;
    // A 404, an empty body and a non-image body each leave no logo. Asking again does not send a
    // second request.
    for (const char* bad : {"/missing.png", "/empty.png", "/text.png"}) {
        const std::string url = s.server.url(bad);
        EXPECT_EQ(store.get(url), nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return store.pending() == 0; }, 10000)) << bad;
        EXPECT_EQ(store.get(url), nullptr);
        EXPECT_EQ(s.count(bad), 1) << bad;
    }
}

TEST(GuideLogos, LocalFilesOnlyForALocalList) {
    test::TempDir dir;
    const auto file = dir / "logo.png";
    test::write_file(file, png_bytes());
    {
        LogoStore store(logos::Origin{"/tmp/lista.m3u", "", false});
        store.get(file.string());
        ASSERT_TRUE(test::queued_events_ran());
        ASSERT_TRUE(QTest::qWaitFor([&] { return store.pending() == 0; }, 5000));
        // With this origin, whose last field is false, a file path gives no logo.
        EXPECT_EQ(store.get(file.string()), nullptr);
    }
    LogoStore local(logos::Origin{"", "", true});
    local.get(file.string());
    ASSERT_TRUE(QTest::qWaitFor([&] { return local.pending() == 0; }, 5000));
    // With the last field true, the same file loads.
    EXPECT_NE(local.get(file.string()), nullptr);
    EXPECT_EQ(local.get("\\\\server\\share\\logo.png"), nullptr);
    // A UNC path is still queued once, but it ends with no logo.
    EXPECT_EQ(local.pending(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return local.pending() == 0; }, 5000));
    EXPECT_EQ(local.get("\\\\server\\share\\logo.png"), nullptr);
}

TEST(GuideLogos, PaintedRowsAskAndClosingDropsLateReports) {
    LogoServer s;
    // The 4 s delay keeps both transfers open while the window closes.
    s.delay_ms = 4000;
    Guide g;
    auto list = fixture_channels();
    // Index 1 is Globo [HD], the version shown in the Globo row, and index 3 is Cine.
    list[1].set_logo(s.server.url("/globo.png"));
    list[3].set_logo(s.server.url("/cine.png"));
    g.host.list = std::make_shared<const std::vector<Channel>>(list);
    auto* d = g.open();
    ASSERT_TRUE(d);
    // Painting the rows asks for both logos.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.in_flight.load() == 2; }, 5000));
    QPointer<GuideDialog> alive(d);
    QPointer<LogoStore> store(d->logos());
    Guide::click(d, "closeButton");
    // Closing deletes both the dialog and its logo store.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alive && !store; }, 3000));
    // Closing did not wait for the transfers, and nothing arrives afterwards.
    EXPECT_GT(s.in_flight.load(), 0);
    EXPECT_TRUE(test::queued_events_ran());
}

}  // namespace
