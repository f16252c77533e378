/*
 * Builds the dialogs for profiles, favourite folders, the Home tabs, global search and one item's
 * details. Each dialog keeps a ProfilesFeature reference and calls back into it to read history,
 * favourites and the channel list, and to play, save or switch. List rows never hold a channel
 * pointer: each row stores an index in Qt::UserRole. That index points into the dialog's own side
 * table (Home) or into the host's channel list (search, folders). The mutating buttons change the
 * feature's data first and then rebuild their list. Search refills are debounced by a single-shot
 * timer, and the details lookup asks for a TMDb key only when none is stored.
 */
#include "features/profiles/library_dialogs.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/favorites_store.h"
#include "core/profiles/content_type.h"
#include "core/pytext.h"
#include "features/complete_suite/complete_suite_manager.h"
#include "features/profiles/profiles_feature.h"

namespace zelvo {
namespace {

// Uses the view's explicit size, so the text needs no null terminator and may contain embedded
// nulls.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
// profiles::_fmt_ms takes a double, so the millisecond count is widened before formatting.
QString fmt(qint64 ms) { return QString::fromStdString(profiles::_fmt_ms(static_cast<double>(ms))); }

// Two lines: name, then group. The " • position" suffix is added only when a resume position above
// zero exists, so an entry at 0 shows just the group.
QString entry_text(const profiles::HistoryEntry& e) {
    const Channel c = e.record();
    QString text = qs(c.name()) + QLatin1Char('\n') + qs(c.group());
    if (e.position_ms > 0) text += QStringLiteral(" • ") + fmt(e.position_ms);
    return text;
}

// The row height is kept as a dynamic property so add_row can size every row of this list without
// the caller passing the height again.
QListWidget* make_list(const char* name, int row_height) {
    auto* list = new QListWidget;
    list->setObjectName(QLatin1String(name));
    list->setWordWrap(true);
    list->setProperty("row_height", row_height);
    return list;
}

// The index goes into UserRole as a qulonglong and is read back with toULongLong. A width of 0 in
// the size hint leaves the width to the view while fixing the row height.
void add_row(QListWidget* list, const QString& text, std::size_t index) {
    auto* item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(index));
    item->setSizeHint(QSize(0, list->property("row_height").toInt()));
    list->addItem(item);
}

}  // namespace

// ---- profiles ----

ProfilesDialog::ProfilesDialog(ProfilesFeature& feature, QWidget* parent) : QDialog(parent), f_(feature) {
    setObjectName(QStringLiteral("profiles_dialog"));
    setWindowTitle(QStringLiteral("Perfis"));
    resize(500, 500);
    auto* col = new QVBoxLayout(this);
    list = new QListWidget;
    list->setObjectName(QStringLiteral("profiles_list"));
    col->addWidget(list, 1);
    auto* row = new QHBoxLayout;
    btn_add = new QPushButton(QStringLiteral("+ Perfil"));
    btn_use = new QPushButton(QStringLiteral("Usar"));
    btn_delete = new QPushButton(QStringLiteral("Excluir"));
    for (auto* b : {btn_add, btn_use, btn_delete}) row->addWidget(b);
    col->addLayout(row);
    // Reads the bare profile name from UserRole, not the row text, because the active row's text
    // carries a "✓ " prefix. It returns an empty string with no selection, and the Use and Delete
    // buttons treat that as a no-op.
    auto selected = [this] {
        auto* item = list->currentItem();
        return item ? item->data(Qt::UserRole).toString() : QString();
    };
    connect(btn_add, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QString name = QInputDialog::getText(this, QStringLiteral("Novo perfil"), QStringLiteral("Nome:"),
                                                   QLineEdit::Normal, QString(), &ok);
        // Cancel, empty and whitespace-only input create nothing; the trimmed name is the one
        // created.
        if (!ok || name.trimmed().isEmpty()) return;
        f_.create_profile(name.trimmed());
        // Rebuilding after each action shows the new name list and the moved "✓" mark while
        // keeping the selection by name.
        refill();
    });
    connect(btn_use, &QPushButton::clicked, this, [this, selected] {
        const QString name = selected();
        if (name.isEmpty()) return;
        f_.switch_profile(name);
        refill();
    });
    connect(btn_delete, &QPushButton::clicked, this, [this, selected] {
        const QString name = selected();
        if (name.isEmpty()) return;
        f_.delete_profile(name, this);
        refill();
    });
    refill();
}

void ProfilesDialog::refill() {
    // The selected name is read before clear(), which removes the current item.
    const QString keep = list->currentItem() ? list->currentItem()->data(Qt::UserRole).toString() : QString();
    list->clear();
    const QString active = f_.active_profile();
    std::vector<QString> names;
    for (const auto& n : f_.profile_names()) names.push_back(QString::fromStdString(n));
    // QString's operator< compares UTF-16 values case-sensitively, so "Zé" sorts before "ana".
    std::stable_sort(names.begin(), names.end());
    for (const auto& n : names) {
        // Only the visible text gets the check mark; UserRole keeps the plain name for comparisons
        // and for the button actions.
        auto* item = new QListWidgetItem((n == active ? QStringLiteral("✓ ") : QString()) + n);
        item->setData(Qt::UserRole, n);
        list->addItem(item);
        // Reselects the previous row if that name still exists after the rebuild; otherwise no row
        // is current.
        if (n == keep) list->setCurrentItem(item);
    }
}

// ---- favourite folders ----

CollectionsDialog::CollectionsDialog(ProfilesFeature& feature, QWidget* parent) : QDialog(parent), f_(feature) {
    setObjectName(QStringLiteral("collections_dialog"));
    setWindowTitle(QStringLiteral("Pastas de Favoritos"));
    resize(760, 580);
    auto* row = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    folders = new QListWidget;
    folders->setObjectName(QStringLiteral("collections_folders"));
    left->addWidget(folders, 1);
    btn_add_folder = new QPushButton(QStringLiteral("+ Pasta"));
    btn_delete_folder = new QPushButton(QStringLiteral("Excluir pasta"));
    left->addWidget(btn_add_folder);
    left->addWidget(btn_delete_folder);
    row->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    members = new QListWidget;
    members->setObjectName(QStringLiteral("collections_members"));
    right->addWidget(members, 1);
    btn_add_current = new QPushButton(QStringLiteral("Adicionar canal atual"));
    right->addWidget(btn_add_current);
    row->addLayout(right, 2);

    // Each folder change rebuilds the member list, except while refill_folders blocks the signal.
    connect(folders, &QListWidget::currentRowChanged, this, &CollectionsDialog::refill_members);
    connect(btn_add_folder, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QString name = QInputDialog::getText(this, QStringLiteral("Nova pasta"), QStringLiteral("Nome:"),
                                                   QLineEdit::Normal, QString(), &ok).trimmed();
        if (!ok || name.isEmpty()) return;
        auto& c = f_.collections();
        // emplace inserts only an absent name, so saving happens only for a new folder. Entering
        // an existing name just selects it through refill_folders(name).
        if (c.emplace(name.toStdString(), std::vector<std::string>{}).second) f_.save_collections();
        refill_folders(name);
    });
    connect(btn_delete_folder, &QPushButton::clicked, this, [this] {
        auto* item = folders->currentItem();
        if (!item) return;
        // Folder rows carry their name as text, so the text is the key to erase.
        f_.collections().erase(item->text().toStdString());
        f_.save_collections();
        refill_folders();
    });
    connect(btn_add_current, &QPushButton::clicked, this, [this] {
        const auto current = f_.host().playback.current_channel();
        auto* item = folders->currentItem();
        // Needs both a playing channel with a non-empty URL and a selected folder; otherwise it
        // only shows the hint.
        if (!current || current->url().empty() || !item) {
            QMessageBox::information(this, QStringLiteral("Favoritos"), QStringLiteral("Reproduza um canal e selecione uma pasta."));
            return;
        }
        // operator[] gives the URL vector of the selected folder, inserting an empty one if the
        // name were absent.
        auto& urls = f_.collections()[item->text().toStdString()];
        const std::string url(current->url());
        // A URL already in the folder is not added twice, and nothing is saved in that case.
        if (std::find(urls.begin(), urls.end(), url) == urls.end()) {
            urls.push_back(url);
            f_.save_collections();
        }
        refill_members();
    });
    connect(members, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // The index is checked against the channel list fetched at click time. With no list, or an
        // index past its end, nothing plays.
        const auto list = f_.host().channels.channels();
        const auto i = item->data(Qt::UserRole).toULongLong();
        if (!list || i >= list->size()) return;
        f_.play(std::make_shared<const Channel>((*list)[i]));
    });
    refill_folders();
}

void CollectionsDialog::refill_folders(const QString& select) {
    // Blocking signals stops clear() and setCurrentRow from calling refill_members repeatedly; the
    // member list is rebuilt once at the end.
    QSignalBlocker block(folders);
    folders->clear();
    for (const auto& [name, urls] : f_.collections()) folders->addItem(QString::fromStdString(name));
    // Defaults to the first folder, so an empty or unmatched select picks row 0; if several rows
    // match, the last one wins.
    int row = 0;
    for (int i = 0; i < folders->count(); ++i)
        if (folders->item(i)->text() == select) row = i;
    if (folders->count() > 0) folders->setCurrentRow(row);
    refill_members();
}

void CollectionsDialog::refill_members() {
    members->clear();
    auto* item = folders->currentItem();
    const auto list = f_.host().channels.channels();
    if (!item || !list) return;
    const auto it = f_.collections().find(item->text().toStdString());
    if (it == f_.collections().end()) return;
    // The folder's URLs go into a set for lookups. Members appear in channel-list order, not the
    // order they were added. A stored URL missing from the loaded list shows no row.
    profiles::StringSet urls(it->second.begin(), it->second.end());
    for (std::size_t i = 0; i < list->size(); ++i) {
        const Channel& c = (*list)[i];
        // Channels without a URL can never be members and are skipped.
        if (c.url().empty() || !urls.count(c.url())) continue;
        auto* row = new QListWidgetItem(qs(c.name()) + QLatin1Char('\n') + qs(c.group()));
        row->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(i));
        members->addItem(row);
    }
}

// ---- Home ----

HomeDialog::HomeDialog(ProfilesFeature& feature, QWidget* parent) : QDialog(parent), f_(feature) {
    setObjectName(QStringLiteral("home_dialog"));
    setWindowTitle(QStringLiteral("ZELVO Home"));
    resize(1040, 720);
    auto* col = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("ZELVO HOME"));
    title->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: 900; color: #75D8FF;"));
    head->addWidget(title);
    head->addStretch(1);
    auto* profile = new QLabel(QStringLiteral("Perfil: ") + f_.active_profile());
    profile->setObjectName(QStringLiteral("home_profile"));
    head->addWidget(profile);
    col->addLayout(head);
    tabs = new QTabWidget;
    col->addWidget(tabs, 1);

    // All five tabs use the same 58 px row height.
    continue_list = make_list("home_continue", 58);
    recent_list = make_list("home_recent", 58);
    favorites_list = make_list("home_favorites", 58);
    most_list = make_list("home_most", 58);
    now_list = make_list("home_now", 58);

    // Stops after kTabCap entries. Recent and most-watched rows store 0 so they start from the
    // beginning. Each row appends to the shared rows_ table and its item stores rows_.size() - 1.
    // For example, three continue rows take indices 0–2 and the first recent row gets 3.
    auto fill_history = [this](QListWidget* list, const std::vector<profiles::EntryPtr>& entries, bool resume) {
        int n = 0;
        for (const auto& e : entries) {
            if (n++ >= kTabCap) break;
            rows_.push_back({std::make_shared<const Channel>(e->record()), resume ? e->position_ms : 0});
            add_row(list, entry_text(*e), rows_.size() - 1);
        }
    };
    fill_history(continue_list, f_.continue_entries(), true);
    fill_history(recent_list, f_.recent_entries(), false);
    // Favourites are fetched once and feed two tabs: Favoritos, capped at kTabCap, and Agora na
    // TV, capped at kNowCap.
    const auto favorites = f_.favorite_channels();
    int n = 0;
    for (const auto& c : favorites) {
        if (n++ >= kTabCap) break;
        rows_.push_back({c, 0});
        add_row(favorites_list, qs(c->name()) + QLatin1Char('\n') + qs(c->group()), rows_.size() - 1);
    }
    fill_history(most_list, f_.most_watched_entries(), false);
    // Resets the counter so the second pass over favourites starts its own cap.
    n = 0;
    for (const auto& c : favorites) {
        if (n++ >= kNowCap) break;
        // The guide is asked per favourite. A missing current programme shows "Sem EPG" and a
        // missing next one shows "—".
        const auto cn = f_.suite().guide().now_next(*c);
        // The same channel gets a second rows_ entry here because each item needs its own index
        // into the shared table.
        rows_.push_back({c, 0});
        add_row(now_list,
                qs(c->name()) + QStringLiteral("\nAgora: ") + (cn.current ? qs(cn.current->title) : QStringLiteral("Sem EPG")) +
                    QStringLiteral("  |  Próximo: ") + (cn.next ? qs(cn.next->title) : QStringLiteral("—")),
                rows_.size() - 1);
    }
    tabs->addTab(continue_list, QStringLiteral("Continuar assistindo"));
    tabs->addTab(recent_list, QStringLiteral("Recentes"));
    tabs->addTab(favorites_list, QStringLiteral("Favoritos"));
    tabs->addTab(most_list, QStringLiteral("Mais assistidos"));
    tabs->addTab(now_list, QStringLiteral("Agora na TV"));
    for (auto* list : {continue_list, recent_list, favorites_list, most_list, now_list})
        connect(list, &QListWidget::itemDoubleClicked, this, [this, list](QListWidgetItem* item) { activate(list, item); });
}

void HomeDialog::activate(QListWidget*, QListWidgetItem* item) {
    const auto i = item->data(Qt::UserRole).toULongLong();
    // Ignores an index outside the side table.
    if (i >= rows_.size()) return;
    // The row is taken by value and the dialog is closed before playback starts with the row's
    // resume position.
    const LibraryRow row = rows_[i];
    close();
    f_.play(row.channel, row.resume_ms);
}

// ---- global search ----

GlobalSearchDialog::GlobalSearchDialog(ProfilesFeature& feature, QWidget* parent) : QDialog(parent), f_(feature) {
    setObjectName(QStringLiteral("search_dialog"));
    setWindowTitle(QStringLiteral("Busca Global — TV + Filmes + Séries"));
    resize(960, 700);
    auto* col = new QVBoxLayout(this);
    input = new QLineEdit;
    input->setObjectName(QStringLiteral("search_input"));
    input->setPlaceholderText(QStringLiteral("Pesquisar canais, filmes, séries e episódios..."));
    col->addWidget(input);
    info = new QLabel;
    info->setObjectName(QStringLiteral("search_info"));
    col->addWidget(info);
    list = make_list("search_results", 54);
    col->addWidget(list, 1);
    auto* row = new QHBoxLayout;
    btn_play = new QPushButton(QStringLiteral("▶ Reproduzir"));
    btn_details = new QPushButton(QStringLiteral("ⓘ Detalhes"));
    row->addStretch(1);
    row->addWidget(btn_play);
    row->addWidget(btn_details);
    col->addLayout(row);
    // The timer is single-shot and restarted on every text change, so refill runs once, kDelayMs
    // after typing pauses.
    delay_.setSingleShot(true);
    delay_.setInterval(kDelayMs);
    connect(&delay_, &QTimer::timeout, this, &GlobalSearchDialog::refill);
    connect(input, &QLineEdit::textChanged, this, [this] { delay_.start(); });
    // Shared by double-click and the Play button; with nothing selected it does nothing.
    auto play = [this] {
        const auto c = selected();
        if (!c) return;
        close();
        f_.play(c);
    };
    connect(list, &QListWidget::itemDoubleClicked, this, play);
    connect(btn_play, &QPushButton::clicked, this, play);
    connect(btn_details, &QPushButton::clicked, this, [this] {
        // Opens the details with this dialog as parent and leaves the search open.
        if (const auto c = selected()) f_.open_details(c, this);
    });
}

std::shared_ptr<const Channel> GlobalSearchDialog::selected() const {
    auto* item = list->currentItem();
    // list_ is null until the first refill, so nothing can be selected before then.
    if (!item || !list_) return nullptr;
    const auto i = item->data(Qt::UserRole).toULongLong();
    // Reads from list_, the snapshot the rows were built from, so each row index matches the list
    // it came from. The channel is copied into a new shared_ptr.
    return i < list_->size() ? std::make_shared<const Channel>((*list_)[i]) : nullptr;
}

void GlobalSearchDialog::refill() {
    list->clear();
    // Takes a fresh snapshot on each refill; later rows and selected() index this snapshot.
    list_ = f_.host().channels.channels();
    // Fewer than 2 characters, after profiles::normalise and measured by pytext::length, leaves
    // the list empty and shows a hint. refilled is still emitted.
    if (pytext::length(profiles::normalise(input->text().toStdString())) < 2) {
        info->setText(QStringLiteral("Digite pelo menos 2 caracteres."));
        emit refilled();
        return;
    }
    std::vector<std::size_t> rows;
    // search_channels returns indices into the snapshot. Hidden content is filtered out through
    // the callback, and the results are capped at kCap.
    if (list_)
        rows = profiles::search_channels(*list_, input->text().toStdString(),
                                         [this](const Channel& c) { return f_.is_content_hidden(c); }, kCap);
    for (std::size_t i : rows) {
        const Channel& c = (*list_)[i];
        const auto type = profiles::_content_type(c);
        // Any type other than Series or Movie is tagged TV.
        const QString tag = type == profiles::ContentType::Series  ? QStringLiteral("SÉRIE")
                            : type == profiles::ContentType::Movie ? QStringLiteral("FILME")
                                                                   : QStringLiteral("TV");
        add_row(list, QLatin1Char('[') + tag + QStringLiteral("] ") + qs(c.name()) + QLatin1Char('\n') + qs(c.group()), i);
    }
    // Selecting the first result lets Play and Details work without a click.
    if (list->count() > 0) list->setCurrentRow(0);
    info->setText(QStringLiteral("%1 resultado(s) exibidos.").arg(rows.size()));
    // Emitted on both the short-query path and the result path, so a listener learns of every
    // completed refill.
    emit refilled();
}

// ---- details ----

MediaDetailsDialog::MediaDetailsDialog(ProfilesFeature& feature, std::shared_ptr<const Channel> channel, QWidget* parent)
    : QDialog(parent), f_(feature), channel_(std::move(channel)) {
    setObjectName(QStringLiteral("details_dialog"));
    setWindowTitle(QStringLiteral("Detalhes do conteúdo"));
    resize(760, 580);
    // channel_ is dereferenced at once, so the dialog needs a non-null channel.
    const Channel& c = *channel_;
    auto* col = new QVBoxLayout(this);
    auto* name = new QLabel(qs(c.name()));
    name->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: 900;"));
    col->addWidget(name);
    const std::string type(profiles::content_type_name(profiles::_content_type(c)));
    col->addWidget(new QLabel(qs(c.group()) + QStringLiteral(" • ") + qs(type).toUpper()));
    // The progress line appears only when history exists for this URL.
    const auto entry = f_.history_for_url(c.url());
    if (entry) {
        auto* progress = new QLabel(QStringLiteral("Progresso: ") + fmt(entry->position_ms) + QStringLiteral(" / ") +
                                    fmt(entry->length_ms) + QStringLiteral(" • reproduções: ") +
                                    QString::number(entry->play_count));
        progress->setObjectName(QStringLiteral("details_progress"));
        col->addWidget(progress);
    }
    auto* row = new QHBoxLayout;
    poster = new QLabel(QStringLiteral("Sem pôster"));
    poster->setObjectName(QStringLiteral("details_poster"));
    poster->setMinimumHeight(180);
    poster->setMinimumWidth(180);
    poster->setAlignment(Qt::AlignCenter);
    row->addWidget(poster);
    text = new QPlainTextEdit;
    text->setObjectName(QStringLiteral("details_text"));
    text->setReadOnly(true);
    QStringList lines{QStringLiteral("Informações M3U:")};
    auto attrs = c.attrs();
    // The attributes are copied and sorted by key so they are listed alphabetically rather than in
    // playlist order.
    std::sort(attrs.begin(), attrs.end(), [](const Attr& a, const Attr& b) { return a.key < b.key; });
    for (const auto& a : attrs) lines << qs(a.key) + QStringLiteral(": ") + qs(a.value);
    text->setPlainText(lines.join(QLatin1Char('\n')));
    row->addWidget(text, 1);
    col->addLayout(row, 1);
    auto* buttons = new QHBoxLayout;
    btn_play = new QPushButton(QStringLiteral("▶ Assistir / Continuar"));
    btn_tmdb = new QPushButton(QStringLiteral("Buscar metadados online (TMDb)"));
    buttons->addWidget(btn_play);
    buttons->addWidget(btn_tmdb);
    buttons->addStretch(1);
    col->addLayout(buttons);
    // The history position, the channel and the feature reference are all taken before close().
    // Playback then resumes from the stored position, or 0 without history.
    connect(btn_play, &QPushButton::clicked, this, [this] {
        const auto e = f_.history_for_url(channel_->url());
        const auto channel = channel_;
        auto& feature = f_;
        close();
        feature.play(channel, e ? e->position_ms : 0);
    });
    connect(btn_tmdb, &QPushButton::clicked, this, &MediaDetailsDialog::lookup);
    // Without a logo, the poster label keeps its "Sem pôster" text.
    if (!c.logo().empty()) f_.load_image(std::string(c.logo()), poster);
}

void MediaDetailsDialog::lookup() {
    // Asks for a key only when none is stored. Cancel or an empty key ends the lookup before any
    // request.
    if (f_.tmdb_key().empty()) {
        bool ok = false;
        const QString key = QInputDialog::getText(this, QStringLiteral("TMDb"), QStringLiteral("API key do TMDb:"),
                                                  QLineEdit::Normal, QString(), &ok).trimmed();
        if (!ok || key.isEmpty()) return;
        f_.store_tmdb_key(key.toStdString());
    }
    const std::string title = profiles::tmdb_title(channel_->name());
    // Stays disabled until one of the two callbacks runs. Both re-enable it and emit
    // lookup_finished.
    btn_tmdb->setEnabled(false);
    f_.tmdb_lookup(
        title, this,
        [this](const profiles::TmdbResult& r) {
            btn_tmdb->setEnabled(true);
            // With no result, the M3U text and the poster stay as they were.
            if (!r.found) {
                QMessageBox::information(this, QStringLiteral("TMDb"), QStringLiteral("Nenhum resultado encontrado."));
                emit lookup_finished();
                return;
            }
            // Replaces the attribute listing with the result text; the poster is reloaded only if
            // the result has a path.
            text->setPlainText(QString::fromStdString(r.text));
            if (!r.poster_path.empty())
                f_.load_image(profiles::tmdb_poster_url(f_.tmdb_endpoints(), r.poster_path), poster);
            emit lookup_finished();
        },
        [this](const QString& error) {
            btn_tmdb->setEnabled(true);
            QMessageBox::warning(this, QStringLiteral("TMDb"), error);
            emit lookup_finished();
        });
}

}  // namespace zelvo
