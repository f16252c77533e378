// The channel tester reached from the main window (Ctrl+T, Configurações menu) and the "⚠ "
// badge of channels the health store has seen broken.
#include <QAbstractItemView>
#include <QShortcut>

#include "core/channel_tester.h"
#include "ui/channel_tester_dialog.h"
#include "ui/channel_view.h"
#include "ui/main_window/main_window.h"

namespace zelvo {

// Must run before open_channel_tester, which does nothing while health_store is null. The badge
// lambda keeps only a weak pointer, so once the store is gone every channel gets an empty badge.
void MainWindow::_setup_channel_health() {
    health_store = std::make_shared<channel_tester::HealthStore>();
    std::weak_ptr<channel_tester::HealthStore> store = health_store;
    channel_view->model_()->set_badge_provider([store](const Channel& c) {
        auto s = store.lock();
        return s && s->is_broken(std::string(c.url())) ? QStringLiteral("⚠ ") : QString();
    });
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this);
    connect(shortcut, &QShortcut::activated, this, &MainWindow::open_channel_tester);
}

// Scope follows the dialog's label order: 0 is the visible list, 1 is favorites, and any other
// value is the whole list. Channels with an empty URL are skipped in every scope.
std::vector<std::string> MainWindow::_tester_urls(int scope) const {
    std::vector<std::string> urls;
    if (!channels) return urls;
    auto add = [&](const Channel& c) {
        if (!c.url().empty()) urls.emplace_back(c.url());
    };
    // Scope 0 reads the filtered indexes only when neither the groups view nor the favorites view
    // is up; otherwise it falls through to the loop below and takes every channel. Indexes past
    // the end of the list are skipped.
    if (scope == 0 && !groups_view && !favorites_view) {
        for (std::size_t i : filtered)
            if (i < channels->size()) add((*channels)[i]);
        return urls;
    }
    for (const Channel& c : *channels)
        if (scope != 1 || favorites.count(std::string(c.url()))) add(c);
    return urls;
}

void MainWindow::open_channel_tester() {
    if (!health_store) return;
    std::vector<ChannelTesterDialog::Scope> scopes;
    const char* labels[] = {"Lista visível agora (grupo / busca atual)", "Favoritos", "Lista inteira (pode demorar)"};
    // Each scope carries a callback, so its URL list is built by _tester_urls only when the dialog
    // runs that callback, not when the dialog opens.
    for (int i = 0; i < 3; ++i)
        scopes.emplace_back(QString::fromUtf8(labels[i]), [this, i] { return _tester_urls(i); });
    // The closing callback asks the channel model to refresh all rows, so the badges can pick up
    // new results from the health store.
    ChannelTesterDialog dialog(this, *health_store, std::move(scopes),
                               [this] { channel_view->model_()->refresh_all(); });
    if (language == QLatin1String("en")) _translate_widget_tree(&dialog);
    dialog.exec();
}

}  // namespace zelvo
