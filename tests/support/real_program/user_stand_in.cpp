// Preloaded into the real ZELVO_Start (LD_PRELOAD) by the real-program test and the close-cycle
// bench, it stands in for the user: once the saved list has loaded it clicks the first group and
// then the first channel, as a user starts a channel. It also reports, to the file named by
// ZELVO_STAND_IN_REPORT, what the test cannot see from outside: the window's first paint, the
// main player's video output, the release of the players and the end of the event loop (the
// orderly close releases the players before the loop ends; the window's destructor only after).
// It never closes anything; closing comes from outside.
#include <dlfcn.h>
#include <vlc/vlc.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

namespace {

long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Lines "<event> <steady clock ns>"; libVLC threads report too, so one writer at a time.
void report(const char* event) {
    static std::mutex mu;
    const char* path = std::getenv("ZELVO_STAND_IN_REPORT");
    if (!path || !*path) return;
    std::lock_guard lock(mu);
    if (std::FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s %lld\n", event, now_ns());
        std::fclose(f);
    }
}

QWidget* main_window() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits("QMainWindow")) return w;
    return nullptr;
}

// A press and a release on the row's centre: the view turns them into clicked().
bool click_first_row(QAbstractItemView* view) {
    if (!view || !view->isVisible() || !view->isEnabled() || !view->model() ||
        view->model()->rowCount() == 0)
        return false;
    const QRect rect = view->visualRect(view->model()->index(0, 0));
    if (!rect.isValid()) return false;
    QWidget* port = view->viewport();
    const QPointF local = rect.center();
    const QPointF global = port->mapToGlobal(local);
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, local, global, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(port, &event);
    }
    return true;
}

class PaintWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->inherits("QMainWindow")) {
            report("painted");
            QApplication::instance()->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }
};

void start() {
    // The launcher's error box builds an application of its own after a failed start: not ours.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || main_window()) return;
    app->installEventFilter(new PaintWatch);
    QObject::connect(app, &QCoreApplication::aboutToQuit, [] { report("about_to_quit"); });
    auto* timer = new QTimer(app);
    timer->setInterval(10);  // a user reacts slower; the bench should measure the player
    auto group_clicked = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, group_clicked] {
        QWidget* window = main_window();
        if (!window) return;
        if (!*group_clicked) {
            if (click_first_row(window->findChild<QListWidget*>(QStringLiteral("groupsList")))) {
                report("group_clicked");
                *group_clicked = true;
            }
            return;
        }
        for (auto* view : window->findChildren<QAbstractItemView*>()) {
            if (view->inherits("zelvo::ChannelListView") && click_first_row(view)) {
                report("channel_clicked");
                timer->stop();
                timer->deleteLater();
                return;
            }
        }
    });
    timer->start();
}

void on_vout(const libvlc_event_t* event, void*) {
    if (event->u.media_player_vout.new_count > 0) report("video_output");
}

template <typename Fn>
Fn next_symbol(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// The player's own libVLC calls pass through here on their way to libVLC.
extern "C" int libvlc_media_player_play(libvlc_media_player_t* player) {
    static const auto real =
        next_symbol<int (*)(libvlc_media_player_t*)>("libvlc_media_player_play");
    static std::mutex mu;
    static std::set<libvlc_media_player_t*> watched;
    {
        std::lock_guard lock(mu);
        if (player && watched.insert(player).second)
            libvlc_event_attach(libvlc_media_player_event_manager(player), libvlc_MediaPlayerVout,
                                on_vout, nullptr);
    }
    return real(player);
}

extern "C" void libvlc_media_player_release(libvlc_media_player_t* player) {
    static const auto real =
        next_symbol<void (*)(libvlc_media_player_t*)>("libvlc_media_player_release");
    report("player_released");
    real(player);
}

Q_COREAPP_STARTUP_FUNCTION(start)
