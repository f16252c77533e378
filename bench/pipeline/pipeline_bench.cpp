// Start-up and browsing figures of the main window on a generated list:
//   pipeline_bench LIST.m3u   (run offscreen: QT_QPA_PLATFORM=offscreen)
// cold = the list read from its file, parsed and cached; warm = from the snapshot. Also the longest
// gap of a 16 ms heartbeat on the window thread during each load, and browsing timings.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "core/storage.h"
#include "media/engines.h"
#include "support/window_probe.h"
#include "ui/channel_view.h"
#include "ui/main_window/main_window.h"

namespace {

// CPU time of the whole process, all threads included, in seconds.
double cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct LoadFigures {
    double wall_ms = 0, cpu_ms = 0, max_stall_ms = 0;
};

// Runs a local event loop until the window delivers the list or reports a failure. It returns wall
// time, CPU time and the longest heartbeat gap seen during the load.
LoadFigures timed_load(zelvo::MainWindow& w, const std::string& id) {
    QEventLoop loop;
    QElapsedTimer beat_clock, wall;
    double max_gap = 0;
    QTimer heartbeat;
    heartbeat.setInterval(16);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        // The gap is measured from the previous tick, and from `beat_clock.start()` for the first
        // tick.
        max_gap = std::max(max_gap, static_cast<double>(beat_clock.nsecsElapsed()) / 1e6);
        beat_clock.restart();
    });
    auto conn = QObject::connect(&w, &zelvo::MainWindow::playlist_delivered, &loop, &QEventLoop::quit);
    auto fail = QObject::connect(&w, &zelvo::MainWindow::playlist_failed, &loop, [&](const QString& e) {
        std::fprintf(stderr, "falha: %s\n", e.toUtf8().constData());
        loop.quit();
    });
    // Picked in the saved-list selector, as a user does; the placeholder first, so picking the
    // list shown already loads it again.
    auto* picker = w.findChild<QComboBox*>(QStringLiteral("saved_playlist_combo"));
    picker->setCurrentIndex(0);
    const int row = picker->findData(QString::fromStdString(id));
    // The heartbeat, CPU reading and wall clock all start just before the pick that triggers the
    // load.
    heartbeat.start();
    beat_clock.start();
    const double c0 = cpu_s();
    wall.start();
    picker->setCurrentIndex(row);
    loop.exec();
    LoadFigures f{static_cast<double>(wall.nsecsElapsed()) / 1e6, (cpu_s() - c0) * 1000, max_gap};
    // Both connections are removed so that the next call's loop is not quit by signals meant for
    // this one.
    QObject::disconnect(conn);
    QObject::disconnect(fail);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "uso: pipeline_bench LISTA.m3u\n");
        return 2;
    }
    const auto list = std::filesystem::absolute(argv[1]);
    // The process id in the name keeps concurrent runs apart.
    const auto data = std::filesystem::temp_directory_path() / ("zelvo-pipeline-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(data);
    // Set before the application object is created.
    setenv("LOCALAPPDATA", data.c_str(), 1);
    setenv("ZELVO_VALIDATOR", "1", 1);  // no start-up load: the bench starts its own
    QApplication app(argc, argv);
    zelvo::media::set_extra_instance_options_for_tests({"--aout=adummy", "--vout=dummy"});
    zelvo::storage::ensure_app_dirs();
    const std::string id = "0123456789abcdef0123456789abcdef";
    zelvo::storage::save_json(zelvo::storage::app_path(zelvo::storage::PLAYLISTS_FILE),
                              zelvo::json::array({{{"id", id}, {"name", "Bench"}, {"url", "file://" + list.string()}}}));
    int rc = 0;
    {
        zelvo::MainWindow w;
        w.resize(1280, 800);
        w.show();
        // The first load is the cold one and the second, of the same list, is the warm one.
        const auto cold = timed_load(w, id);
        const auto warm = timed_load(w, id);
        const auto shown = w.host().channels.channels();
        std::printf("channels %zu\n", shown ? shown->size() : 0);
        std::printf("cold_load_ms %.1f\ncold_cpu_ms %.1f\ncold_max_stall_ms %.1f\n", cold.wall_ms, cold.cpu_ms,
                    cold.max_stall_ms);
        std::printf("warm_load_ms %.1f\nwarm_cpu_ms %.1f\nwarm_max_stall_ms %.1f\n", warm.wall_ms, warm.cpu_ms,
                    warm.max_stall_ms);

        auto* groups = w.findChild<QListWidget*>(QStringLiteral("groupsList"));
        auto* title = w.findChild<QLabel*>(QStringLiteral("list_title_label"));
        auto* view = w.findChild<zelvo::ChannelListView*>(QStringLiteral("channel_list"));
        auto* search = w.findChild<QLineEdit*>(QStringLiteral("search_input"));
        // Opens a group from the groups page as a click does (the window switches on its next turn).
        auto open_group = [&](const QString& key) {
            if (auto* back = w.findChild<QPushButton*>(QStringLiteral("backGroupsButton")); back->isVisible())
                back->click();
            // Emits the activation for each row whose key matches, as a double-click would.
            for (int i = 0; i < groups->count(); ++i)
                if (groups->item(i)->data(Qt::UserRole).toString() == key) emit groups->itemActivated(groups->item(i));
            // Processes events until the title switches to the channels page.
            while (!title->text().startsWith(QStringLiteral("CANAIS")))
                app.processEvents(QEventLoop::WaitForMoreEvents);
        };
        // Processes events until the groups list is enabled again.
        auto settle = [&] {
            while (!groups->isEnabled()) app.processEvents(QEventLoop::WaitForMoreEvents);
        };
        std::string largest;
        std::int64_t most = 0;
        // Picks the group with the most channels; on a tie the first one met stays.
        for (const auto& [k, n] : w.host().channels.group_counts())
            if (n > most) most = n, largest = k;
        QElapsedTimer t;
        t.start();
        open_group(QString::fromStdString(largest));
        std::printf("open_largest_group_ms %.1f (%lld rows)\n", static_cast<double>(t.nsecsElapsed()) / 1e6,
                    static_cast<long long>(most));
        settle();
        open_group(QStringLiteral("Todos os grupos"));
        settle();
        t.restart();
        search->blockSignals(true);  // the filter alone, without the typing delay
        search->setText(QStringLiteral("esporte"));
        search->blockSignals(false);
        // Runs the filter directly, skipping the typing delay.
        zelvo::MainWindowProbe::apply_filters(w);
        view->repaint();
        std::printf("filter_to_repaint_ms %.1f (%d rows)\n", static_cast<double>(t.nsecsElapsed()) / 1e6,
                    view->count());
        // The search is cleared the same way, so the last-row jump runs over the full list.
        search->blockSignals(true);
        search->setText(QString());
        search->blockSignals(false);
        zelvo::MainWindowProbe::apply_filters(w);
        app.processEvents();
        t.restart();
        // Selects the last row, and the timing includes the repaint.
        view->setCurrentRow(view->count() - 1);
        view->repaint();
        std::printf("jump_to_last_row_ms %.1f\n", static_cast<double>(t.nsecsElapsed()) / 1e6);
        // Exit code 1 if no channels were left loaded.
        if (!w.host().channels.channels()) rc = 1;
    }
    // Removed after the window's scope has ended.
    std::filesystem::remove_all(data);
    return rc;
}
