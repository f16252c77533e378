// Channel browsing: groups page, channels page, favourites page, search and favourites.
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>
#include <unordered_map>

#include "core/app_log.h"
#include "core/favorites_store.h"
#include "core/pytext.h"
#include "ui/channel_view.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/window_host.h"

namespace zelvo {
namespace {

// The favourites page shows at most this many rows after filtering; the title still shows the full
// count.
constexpr int kFavoritesRowCap = 1500;
const QString kAllGroups = QStringLiteral("Todos os grupos");

// Builds the QString from the view's bytes and length, so the view needs no terminating null.
QString qv(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString count_words(std::int64_t n) {
    return QString::number(n) + (n == 1 ? QStringLiteral(" canal") : QStringLiteral(" canais"));
}

// Trimmed, lower-cased search text, or empty when there is no input.
QString query_of(const QLineEdit* input) { return input ? input->text().trimmed().toLower() : QString(); }

// query: lower-cased UTF-8. ASCII names are compared in place; others lower-cased first.
bool name_matches_utf8(std::string_view name, const std::string& query) {
    if (query.empty()) return true;
    bool ascii = true;
    for (unsigned char ch : name)
        if (ch >= 0x80) {
            ascii = false;
            break;
        }
    // Any byte of 0x80 or above sends the whole name through pytext::lower before a plain
    // substring search.
    if (!ascii) return pytext::lower(name).find(query) != std::string::npos;
    // On the ASCII path only A-Z shift by 32 to lower case, and each name byte is compared with
    // the already lower-case query, so "ESPN HD" matches "espn" without building a lowered copy.
    auto low = [](unsigned char ch) { return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch); };
    const auto it = std::search(name.begin(), name.end(), query.begin(), query.end(),
                                [&](char a, char b) { return low(static_cast<unsigned char>(a)) == b; });
    return it != name.end();
}

bool name_matches(const Channel& c, const QString& query) {
    // Used by the favourites page; here the query is lower-cased only by Qt, not also by
    // pytext::lower as in apply_filters.
    return query.isEmpty() || name_matches_utf8(c.name(), query.toStdString());
}

}  // namespace

void MainWindow::_set_nav_checked(bool channels_page, bool favorites_page) {
    // Blocks the buttons' signals so that setting their check state does not fire their toggled
    // handlers.
    QSignalBlocker a(btn_nav_channels), b(btn_nav_favorites);
    btn_nav_channels->setChecked(channels_page);
    btn_nav_favorites->setChecked(favorites_page);
}

void MainWindow::show_groups_view() {
    groups_view = true;
    favorites_view = false;
    _set_nav_checked(true, false);
    list_stack->setCurrentWidget(groups_list);
    list_title_label->setText(_t(QStringLiteral("GRUPOS")));
    search_input->setPlaceholderText(_t(QStringLiteral("Pesquisar grupo...")));
    btn_back_groups->hide();
    _populate_main_groups();
}

void MainWindow::show_channels_view() {
    groups_view = false;
    favorites_view = false;
    _set_nav_checked(true, false);
    list_stack->setCurrentWidget(channel_list);
    list_title_label->setText(_t(active_group == kAllGroups ? QStringLiteral("CANAIS • TODOS")
                                                            : QStringLiteral("CANAIS • ") + active_group));
    search_input->setPlaceholderText(_t(QStringLiteral("Pesquisar canal...")));
    btn_back_groups->show();
    apply_filters();
}

void MainWindow::show_favorites_view() {
    groups_view = false;
    favorites_view = true;
    _set_nav_checked(false, true);
    list_stack->setCurrentWidget(favorites_list);
    list_title_label->setText(_t(QStringLiteral("FAVORITOS")));
    search_input->setPlaceholderText(_t(QStringLiteral("Pesquisar favorito...")));
    btn_back_groups->hide();
    refresh_favorites_list();
}

void MainWindow::_populate_main_groups() {
    groups_list->clear();
    const QString query = query_of(search_input);
    // Groups a feature keeps out (child mode) leave the page and the total.
    auto listed = [this](const std::string& key) { return host_->keeps_group(key); };
    // The total on the all-channels row counts only groups that pass keeps_group.
    std::int64_t total = 0;
    for (const auto& [key, n] : group_counts)
        if (listed(key)) total += n;
    auto add_row = [&](const QString& label, const QString& value, std::int64_t n) {
        // The search filters by displayed label, so the all-channels row also disappears when its
        // label does not contain the query.
        if (!query.isEmpty() && !label.toLower().contains(query)) return;
        auto* item = new QListWidgetItem(label + QLatin1Char('\n') + count_words(n));
        item->setData(Qt::UserRole, value);
        item->setToolTip(label + QStringLiteral(" — ") + count_words(n));
        item->setSizeHint(QSize(0, group_row_height(label)));
        groups_list->addItem(item);
    };
    add_row(QStringLiteral("Todos os canais"), kAllGroups, total);
    std::vector<std::pair<QString, std::int64_t>> groups;
    groups.reserve(group_counts.size());
    const auto& arrangement = host_->arrangement();
    // A feature-supplied order_groups decides the order. It receives only listed keys, and any key
    // it returns that was not given is skipped.
    if (arrangement.order_groups) {
        std::unordered_map<std::string, std::int64_t> count_of;
        std::vector<std::string> names;
        names.reserve(group_counts.size());
        for (const auto& [key, n] : group_counts) {
            if (!listed(key)) continue;
            count_of.emplace(key, n);
            names.push_back(key);
        }
        for (const auto& key : arrangement.order_groups(std::move(names))) {
            if (!count_of.contains(key)) continue;
            // group_label, when present, sets the shown text while the raw key stays in UserRole
            // for select_group.
            const QString label = arrangement.group_label ? arrangement.group_label(key) : QString::fromStdString(key);
            add_row(label, QString::fromStdString(key), count_of[key]);
        }
        return;
    }
    for (const auto& [key, n] : group_counts)
        if (listed(key)) groups.emplace_back(QString::fromStdString(key), n);
    // The default order is case-insensitive by name; the sort is stable, so names that differ only
    // in case keep group_counts' order.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
    });
    for (const auto& [key, n] : groups) add_row(key, key, n);
}

void MainWindow::_open_group_item(QListWidgetItem* item) {
    // Ignores clicks while a previous switch is pending and after closing has started.
    if (_closing || !item || _group_switch_in_progress) return;
    const QString group = item->data(Qt::UserRole).toString();
    if (group.isEmpty()) return;
    _group_switch_in_progress = true;
    // The token lets the queued switch be dropped if the close sequence bumps
    // job_tokens.group_switch before it runs.
    const auto token = ++job_tokens.group_switch;
    groups_list->setEnabled(false);
    // Deferred with a zero timer so select_group runs after the click's event handling returns.
    QTimer::singleShot(0, this, [this, group, token] {
        if (token == job_tokens.group_switch && !_closing) {
            try {
                select_group(group);
            } catch (...) {
                _write_runtime_error(QStringLiteral("abertura de grupo"), std::current_exception());
                show_status(QStringLiteral("Não foi possível abrir este grupo. O aplicativo continua aberto."), 6000);
            }
        }
        // Runs whether the switch ran, was skipped or threw, so the list is re-enabled 80 ms later
        // in every case.
        QTimer::singleShot(80, this, [this] {
            _group_switch_in_progress = false;
            groups_list->setEnabled(true);
        });
    });
}

void MainWindow::select_group(const QString& group) {
    active_group = group;
    show_channels_view();
}

// Caches row indices per group key. The first lookup of a key scans every channel, and a key with
// no channels caches an empty vector so later lookups skip the scan. The returned reference points
// into group_index.
const std::vector<std::size_t>& MainWindow::_group_rows(const std::string& key) {
    auto it = group_index.find(key);
    if (it != group_index.end()) return it->second;
    std::vector<std::size_t> rows;
    if (channels)
        for (std::size_t i = 0; i < channels->size(); ++i)
            if (group_key((*channels)[i]) == key) rows.push_back(i);
    return group_index.emplace(key, std::move(rows)).first->second;
}

void MainWindow::apply_filters() {
    if (_closing) return;
    if (groups_view) {
        _populate_main_groups();
        return;
    }
    if (favorites_view) {
        refresh_favorites_list();
        return;
    }
    try {
        // query_of lowers the text with Qt; pytext::lower lowers it again with the same function
        // the non-ASCII name path uses.
        const std::string query = pytext::lower(query_of(search_input).toStdString());
        std::vector<std::size_t> rows;
        const std::size_t n = channels ? channels->size() : 0;
        // Read once, so keep skips the per-channel keeps call when no feature filters rows.
        const bool filtered_by_features = host_->has_row_filters();
        auto keep = [&](std::size_t i) {
            const Channel& c = (*channels)[i];
            return name_matches_utf8(c.name(), query) && (!filtered_by_features || host_->keeps(c));
        };
        if (active_group == kAllGroups) {
            // With no query most rows can pass, so n is reserved up front; with a query the count
            // is unknown and the vector grows as needed.
            rows.reserve(query.empty() ? n : 0);
            for (std::size_t i = 0; i < n; ++i)
                if (keep(i)) rows.push_back(i);
        } else {
            for (std::size_t i : _group_rows(active_group.toStdString()))
                if (keep(i)) rows.push_back(i);
        }
        // A copy stays in filtered because rows is moved into the model below.
        filtered = rows;
        const bool empty = rows.empty();
        _populate_channel_rows(std::move(rows));
        // The placeholder texts are set only when current_url is empty, so an empty filter result
        // does not overwrite the current channel's labels.
        if (empty && current_url.empty()) {
            name_label->setText(_t(QStringLiteral("Nenhum canal encontrado")));
            group_label->setText(_t(QStringLiteral("Grupo: -")));
            _set_logo_placeholder();
        }
    } catch (...) {
        _write_runtime_error(QStringLiteral("filtro/listagem de canais"), std::current_exception());
        // Bumps the same token that _populate_channel_rows bumps at its start.
        ++job_tokens.channel_population;
        show_status(QStringLiteral("Falha ao montar esta lista. O aplicativo continua aberto."), 6000);
    }
}

void MainWindow::_populate_channel_rows(std::vector<std::size_t> rows) {
    if (_closing) return;
    ++job_tokens.channel_population;
    try {
        channel_view->model_()->set_channels(channels, std::move(rows));
        // Selects the first row after each rebuild when the list is not empty.
        if (channel_view->count() > 0) channel_view->setCurrentRow(0);
    } catch (...) {
        _write_runtime_error(QStringLiteral("preenchimento da lista de canais"), std::current_exception());
        show_status(QStringLiteral("A listagem foi interrompida para proteger o aplicativo."), 6000);
    }
}

void MainWindow::refresh_favorites_list() {
    favorites_list->clear();
    std::vector<std::size_t> favs;
    const std::size_t n = channels ? channels->size() : 0;
    for (std::size_t i = 0; i < n; ++i)
        if (favorites_store_->contains((*channels)[i].url()) && host_->keeps((*channels)[i])) favs.push_back(i);
    std::vector<std::pair<QString, std::size_t>> by_name;
    by_name.reserve(favs.size());
    for (std::size_t i : favs) by_name.emplace_back(qv((*channels)[i].name()), i);
    std::stable_sort(by_name.begin(), by_name.end(), [](const auto& a, const auto& b) {
        return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
    });
    // favs is rewritten in name order; it and by_name have the same length.
    for (std::size_t k = 0; k < by_name.size(); ++k) favs[k] = by_name[k].second;
    // A feature's sort_favorites gets the name-sorted indices, and its result replaces them.
    if (const auto& arrangement = host_->arrangement(); arrangement.sort_favorites)
        favs = arrangement.sort_favorites(std::move(favs));
    const std::size_t total = favs.size();
    _apply_favorites_button_caption(total);
    // The search text filters this list only while the favourites page is shown.
    const QString query = favorites_view ? query_of(search_input) : QString();
    int added = 0;
    for (std::size_t i : favs) {
        // The cap counts added rows, so with 2000 favourites and no query 1500 rows appear while
        // the title says 2000.
        if (added >= kFavoritesRowCap) break;
        const Channel& c = (*channels)[i];
        if (!name_matches(c, query)) continue;
        const QString name = c.name().empty() ? QStringLiteral("Canal") : qv(c.name());
        auto* item = new QListWidgetItem(QStringLiteral("★ ") + name);
        // Stores the channel index, which _current_channel_row reads back and checks against the
        // list size.
        item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(i));
        item->setSizeHint(QSize(0, 44));
        favorites_list->addItem(item);
        ++added;
    }
    if (favorites_view) {
        list_title_label->setText(_t(QStringLiteral("FAVORITOS • %1").arg(total)));
        // Keeps an existing selection and selects the first row only when none is current.
        if (favorites_list->count() > 0 && favorites_list->currentRow() < 0) favorites_list->setCurrentRow(0);
    }
}

void MainWindow::_apply_favorites_button_caption(std::size_t count) {
    btn_nav_favorites->setText(_t(QStringLiteral("★ Favoritos")));
    btn_nav_favorites->setToolTip(QStringLiteral("Favoritos (%1)").arg(count));
}

// Counts stored URLs through channel_by_url without rebuilding the list; each index is checked
// against the size of channels before use.
void MainWindow::_update_favorites_count_only() {
    std::size_t n = 0;
    for (const auto& url : favorites_store_->urls()) {
        const auto it = channel_by_url.find(url);
        if (it != channel_by_url.end() && channels && it->second < channels->size() && host_->keeps((*channels)[it->second]))
            ++n;
    }
    _apply_favorites_button_caption(n);
}

const Channel* MainWindow::_current_channel_row() const {
    // The groups page has no channel row.
    if (groups_view || !channels) return nullptr;
    if (favorites_view) {
        auto* item = favorites_list->currentItem();
        if (!item) return nullptr;
        const auto i = item->data(Qt::UserRole).toULongLong();
        return i < channels->size() ? &(*channels)[i] : nullptr;
    }
    return channel_view->currentChannel();
}

// An owned copy of the current row, for the play paths and details (rows belong to the list).
std::shared_ptr<const Channel> MainWindow::_selected_channel() const {
    const Channel* c = _current_channel_row();
    return c ? std::make_shared<const Channel>(*c) : nullptr;
}

void MainWindow::toggle_favorite() {
    const Channel* c = _current_channel_row();
    if (!c) return;
    // An owned copy of the URL, used after the store and the lists change below.
    const std::string url(c->url());
    if (url.empty()) return;
    const bool now_favorite = favorites_store_->toggle(url);
    // On the favourites page a removed favourite leaves the list, so the first remaining row is
    // selected.
    if (favorites_view) {
        refresh_favorites_list();
        if (favorites_list->count() > 0) {
            favorites_list->setCurrentRow(0);
        } else if (current_url.empty()) {
            name_label->setText(_t(QStringLiteral("Nenhum favorito nesta lista")));
            group_label->setText(_t(QStringLiteral("Grupo: -")));
            _set_logo_placeholder();
        }
    } else {
        apply_filters();
        // Filtering changes row positions, so the toggled channel is found again by its URL.
        const int row = channel_view->model_()->find_row_by_url(url);
        if (row >= 0) channel_view->setCurrentRow(row);
    }
    if (btn_favorite)
        btn_favorite->setToolTip(_t(now_favorite ? QStringLiteral("Remover dos Favoritos")
                                                 : QStringLiteral("Adicionar aos Favoritos")));
    _apply_favorites_button_caption(favorites_store_->size());
    show_status(_t(now_favorite ? QStringLiteral("Adicionado aos Favoritos.") : QStringLiteral("Removido dos Favoritos.")),
                6000);
}

}  // namespace zelvo
