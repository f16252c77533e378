// The "Recursos R32" menu, the R32 centre and the channel tester's launcher.
#include <QAction>
#include <QCheckBox>

#include "core/channel_tester.h"
#include "core/favorites_store.h"
#include "features/features_r32/r32_center_dialog.h"
#include "features/features_r32/r32_manager.h"
#include "ui/channel_tester_dialog.h"

namespace zelvo::r32 {

// Builds the R32 menu from two kinds of entry: `forward` entries that trigger another feature's
// action, and `own` entries that run a handler here. The returned actions are collected into
// launchers_, which open_center later hands to the R32 centre dialog.
void R32Manager::_install_menu() {
    auto& chrome = host_.chrome;
    // An entry that stands for another feature's action follows its enabled state.
    auto forward = [&](const char* name, const QString& text, const char* id) -> QPointer<QAction> {
        QPointer<QAction> target = chrome.action(QLatin1String(id));
        QAction* entry = chrome.add_menu_action(host::Menu::R32, text, [target] {
            if (target && target->isEnabled()) target->trigger();
        });
        // When the menu gives no entry back, the target is still returned, so the centre keeps its
        // launcher.
        if (!entry) return target;
        entry->setObjectName(QLatin1String(name));
        entry->setEnabled(target && target->isEnabled());
        // The connection's context is the entry, so the relay ends when the entry is deleted. The
        // entry starts with the target's current enabled state and then follows each `changed`
        // signal.
        if (target) connect(target, &QAction::changed, entry, [entry, target] { entry->setEnabled(target && target->isEnabled()); });
        actions_.emplace_back(entry);
        return target;
    };
    // Unlike `forward`, returns the new entry itself, which is null when the menu refuses it.
    auto own = [&](const char* name, const QString& text, std::function<void()> handler) -> QPointer<QAction> {
        QAction* entry = chrome.add_menu_action(host::Menu::R32, text, std::move(handler));
        if (entry) {
            entry->setObjectName(QLatin1String(name));
            actions_.emplace_back(entry);
        }
        return entry;
    };
    const auto record = forward("action_r32_record", QStringLiteral("● Gravar canal atual\tR"), "record");
    const auto catchup = forward("action_r32_catchup", QStringLiteral("⏪ Catch-up / Timeshift\tC"), "catchup");
    const auto multiview = forward("action_r32_multiview", QStringLiteral("▦ Multiview 2×2\tCtrl+M"), "multiview");
    const auto tester = forward("action_r32_tester", QStringLiteral("⚠ Teste de canais\tCtrl+T"), "channel_tester");
    const auto last = own("action_r32_last", QStringLiteral("↩ Último canal\tL"), [this] { last_channel(); });
    chrome.add_menu_separator(host::Menu::R32);
    own("action_r32_center", QStringLiteral("★ Novidades e opções R32..."), [this] { open_center(); });
    // Order: record, catch-up, multiview, tester, last channel, record folder; any of them may be
    // null. Only "last" among the own entries is kept; the centre entry's result is dropped.
    launchers_ = {record, catchup, multiview, tester, last, chrome.action(QStringLiteral("record_folder"))};
}

// Translation runs before exec so the modal dialog shows translated text from its first paint;
// center_ is set just before the dialog runs.
void R32Manager::open_center() {
    R32CenterDialog dialog(host_.chrome.dialog_parent(), *this, launchers_);
    host_.translator.translate_tree(&dialog);
    center_ = &dialog;
    dialog.exec();
}

// Scope 0 is the visible list, 2 the whole list, and any other value the favourites, matched by
// URL. Channels with an empty URL are skipped, order follows the source, and duplicates are kept.
// Example: scope 1 on three channels, one of them a favourite, gives one URL.
std::vector<std::string> R32Manager::tester_urls(int scope) const {
    std::vector<std::string> urls;
    const auto list = host_.channels.channels();
    // A null channel list yields no URLs for every scope, including 0.
    if (!list) return urls;
    auto add = [&](const Channel& c) {
        if (!c.url().empty()) urls.emplace_back(c.url());
    };
    if (scope == 0) {
        const VisibleChannels v = _visible_channels();
        for (std::size_t i = 0; i < v.size(); ++i) add(v.at(i));
        return urls;
    }
    auto& favorites = host_.channels.favorites();
    for (const Channel& c : *list)
        if (scope == 2 || favorites.contains(std::string(c.url()))) add(c);
    return urls;
}

// Offers three scopes whose positions match tester_urls' numbering. Each lambda computes its URLs
// only when the dialog asks for that scope. refresh_list runs through the dialog's callback.
void R32Manager::open_tester() {
    std::vector<ChannelTesterDialog::Scope> scopes;
    const char* labels[] = {"Lista visível agora (grupo / busca atual)", "Favoritos", "Lista inteira (pode demorar)"};
    for (int scope = 0; scope < 3; ++scope)
        scopes.emplace_back(QString::fromUtf8(labels[scope]), [this, scope] { return tester_urls(scope); });
    ChannelTesterDialog dialog(host_.chrome.dialog_parent(), *health_, std::move(scopes), [this] { refresh_list(); });
    // The checkbox is set before the connect, so this initial value does not feed back into
    // set_hide_broken.
    dialog.hide_broken->setChecked(settings_->hide_broken());
    connect(dialog.hide_broken, &QCheckBox::toggled, this, [this](bool on) { set_hide_broken(on); });
    host_.translator.translate_tree(&dialog);
    dialog.exec();
}

}  // namespace zelvo::r32
