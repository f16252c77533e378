/*
 * Wires the channel tester into the host: start creates the health store, adds a row badge that
 * asks it about each channel's URL and binds the menu action to open. open runs the tester dialog
 * over three URL scopes, built on demand by urls_for_scope, and refreshes the rows afterwards so
 * badges follow new results.
 */
#include "features/channel_tester/channel_tester_feature.h"

#include <QAction>

#include "core/channel_tester.h"
#include "core/favorites_store.h"
#include "ui/channel_tester_dialog.h"

namespace zelvo {

ChannelTesterFeature::ChannelTesterFeature(host::ChannelSource& channels, host::WindowChrome& chrome,
                                           host::Translator& translator)
    : Feature(QStringLiteral("teste de canais")), channels_(channels), chrome_(chrome), translator_(translator) {}

ChannelTesterFeature::~ChannelTesterFeature() = default;

void ChannelTesterFeature::start() {
    store_ = std::make_shared<channel_tester::HealthStore>();
    std::weak_ptr<channel_tester::HealthStore> weak = store_;
    channels_.add_row_badge([weak](const Channel& c) {
        auto s = weak.lock();
        return s && s->is_broken(std::string(c.url())) ? QStringLiteral("⚠ ") : QString();
    });
    chrome_.bind_action(QStringLiteral("channel_tester"), [this] { open(); });
    // Rows are refreshed so rows already shown pick up the new badge at once.
    channels_.refresh_rows();
}

void ChannelTesterFeature::shutdown() {
    if (auto* action = chrome_.action(QStringLiteral("channel_tester"))) action->setEnabled(false);
    // The badge holds a weak reference only; dropping the store switches it off.
    store_.reset();
}

std::vector<Feature::NamedCheck> ChannelTesterFeature::self_checks() {
    auto check = [this]() -> Check {
        auto* action = chrome_.action(QStringLiteral("channel_tester"));
        if (!action || !action->isEnabled()) return {false, QStringLiteral("ação do menu não ligada")};
        if (!store_) return {false, QStringLiteral("resultados não carregados")};
        return {true, QStringLiteral("%1 resultados em %2")
                          .arg(store_->size())
                          .arg(QString::fromStdString(store_->path().string()))};
    };
    return {{QStringLiteral("Teste de canais"), check}};
}

std::vector<std::string> ChannelTesterFeature::urls_for_scope(int scope) const {
    std::vector<std::string> urls;
    const auto list = channels_.channels();
    if (!list) return urls;
    auto add = [&](const Channel& c) {
        if (!c.url().empty()) urls.emplace_back(c.url());
    };
    // Scope 0 falls back to the whole list when the source gives no visible rows; out-of-range row
    // numbers are skipped.
    if (scope == 0) {
        if (const auto rows = channels_.visible_rows()) {
            for (std::size_t i : *rows)
                if (i < list->size()) add((*list)[i]);
            return urls;
        }
    }
    auto& favorites = channels_.favorites();
    // Scope 1 matches favourites by URL; any other value, 2 or not, keeps every channel with a
    // non-empty URL.
    for (const Channel& c : *list)
        if (scope != 1 || favorites.contains(std::string(c.url()))) add(c);
    return urls;
}

void ChannelTesterFeature::open() {
    // Before start or after shutdown there is no store and nothing opens.
    if (!store_) return;
    std::vector<ChannelTesterDialog::Scope> scopes;
    const char* labels[] = {"Lista visível agora (grupo / busca atual)", "Favoritos", "Lista inteira (pode demorar)"};
    // Each label's position i is the scope number passed to urls_for_scope, so the order of labels
    // must match it.
    for (int i = 0; i < 3; ++i)
        scopes.emplace_back(QString::fromUtf8(labels[i]), [this, i] { return urls_for_scope(i); });
    ChannelTesterDialog dialog(chrome_.dialog_parent(), *store_, std::move(scopes), [this] { channels_.refresh_rows(); });
    translator_.translate_tree(&dialog);
    dialog.exec();
}

}  // namespace zelvo
