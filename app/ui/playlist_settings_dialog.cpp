/*
 * Builds the list settings window and wires each button to a handler that edits the host's
 * playlists and settings JSON in place, then persists it through the host's save calls. Every row
 * of the saved list keeps its entry id under Qt::UserRole. Selecting a row copies that entry into
 * the form and sets editing_id, which turns the next save into an update instead of an append.
 * refill rebuilds the rows from the host's JSON after each change while the list's signals are
 * blocked, so the form is not overwritten. Guide and parental actions go through the host's
 * optional hooks and show a warning, or do nothing, when they are absent.
 */
#include "ui/playlist_settings_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

#include "core/app_log.h"
#include "core/playlist_loader.h"
#include "core/playlists.h"
#include "ui/theme.h"

namespace zelvo {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Empty for a missing key or a non-string value, so an entry without a string id compares equal to
// an empty id.
std::string text_of(const json& entry, const char* key) {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

QLabel* note(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

bool is_http(const QString& text) { return playlists::is_playlist_url(text.toStdString()); }

}  // namespace

PlaylistSettingsDialog::PlaylistSettingsDialog(PlaylistSettingsHost& host, QWidget* parent)
    : QDialog(parent), host_(host) {
    setWindowTitle(QStringLiteral("Configurações - Listas M3U"));
    resize(860, 860);
    setMinimumSize(380, 620);
    setStyleSheet(APP_STYLE());
    build();
    refill();
    // Runs once control returns to the event loop, on the widget tree that build has finished.
    QTimer::singleShot(0, this, [this] { host_.translate_widget_tree(this); });
}

void PlaylistSettingsDialog::build() {
    auto* column = new QVBoxLayout(this);
    column->addWidget(note(QStringLiteral(
        "Cadastre aqui as URLs das suas playlists. Você pode salvar várias listas, dar um nome para cada uma e "
        "trocar entre elas na tela principal.")));
    column->addWidget(build_form_box());
    column->addWidget(build_pip_box());
    column->addWidget(build_epg_box());
    column->addWidget(build_parental_box());
    // Stretch factor 1: the saved-list box takes any extra height.
    column->addWidget(build_saved_box(), 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Fechar configurações"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(close);
    column->addLayout(bottom);
}

QWidget* PlaylistSettingsDialog::build_form_box() {
    auto* box = new QGroupBox(QStringLiteral("Adicionar / editar lista"));
    auto* col = new QVBoxLayout(box);
    name_input = new QLineEdit;
    name_input->setPlaceholderText(QStringLiteral("Ex.: TV Principal, Esportes, Filmes..."));
    url_input = new QLineEdit;
    url_input->setPlaceholderText(QStringLiteral("https://servidor.exemplo/lista.m3u"));
    col->addWidget(new QLabel(QStringLiteral("Nome da lista:")));
    col->addWidget(name_input);
    col->addWidget(new QLabel(QStringLiteral("URL da lista:")));
    col->addWidget(url_input);
    auto* row = new QHBoxLayout;
    btn_save = new QPushButton(QStringLiteral("＋ Salvar nova lista"));
    btn_clear = new QPushButton(QStringLiteral("Limpar campos"));
    row->addWidget(btn_save);
    row->addWidget(btn_clear);
    row->addStretch(1);
    col->addLayout(row);
    connect(btn_save, &QPushButton::clicked, this, &PlaylistSettingsDialog::save_entry);
    connect(btn_clear, &QPushButton::clicked, this, &PlaylistSettingsDialog::clear_form);
    return box;
}

QWidget* PlaylistSettingsDialog::build_pip_box() {
    auto* box = new QGroupBox(QStringLiteral("Lista exclusiva para PiP (opcional)"));
    auto* col = new QVBoxLayout(box);
    col->addWidget(note(QStringLiteral(
        "Use uma segunda lista/conta somente para o PiP. Isso permite que a tela principal continue usando a lista "
        "principal enquanto a prévia usa outra conexão. Se desativado, o PiP usa a lista principal.")));
    // The PiP fields are filled from settings once, here; later saves write from the fields and do
    // not read them back.
    const auto pip = playlists::read_playlist_settings(host_.settings());
    pip_enabled = new QCheckBox(QStringLiteral("Usar lista exclusiva no PiP"));
    pip_enabled->setChecked(pip.pip_use_dedicated);
    pip_name_input = new QLineEdit(qs(pip.pip_playlist_name));
    pip_name_input->setPlaceholderText(QStringLiteral("Ex.: Lista PiP, Segunda conta..."));
    pip_url_input = new QLineEdit(qs(pip.pip_playlist_url));
    pip_url_input->setPlaceholderText(QStringLiteral("https://servidor.exemplo/lista-pip.m3u"));
    col->addWidget(pip_enabled);
    col->addWidget(new QLabel(QStringLiteral("Nome da lista PiP:")));
    col->addWidget(pip_name_input);
    col->addWidget(new QLabel(QStringLiteral("URL exclusiva do PiP:")));
    col->addWidget(pip_url_input);
    auto* row = new QHBoxLayout;
    auto* save = new QPushButton(QStringLiteral("💾 Salvar lista PiP"));
    auto* remove = new QPushButton(QStringLiteral("Remover lista PiP"));
    row->addWidget(save);
    row->addWidget(remove);
    row->addStretch(1);
    col->addLayout(row);
    pip_status = note(QString());
    col->addWidget(pip_status);
    connect(save, &QPushButton::clicked, this, &PlaylistSettingsDialog::save_pip);
    connect(remove, &QPushButton::clicked, this, &PlaylistSettingsDialog::remove_pip);
    return box;
}

QWidget* PlaylistSettingsDialog::build_epg_box() {
    auto* box = new QGroupBox(QStringLiteral("EPG / Guia de Programação (XMLTV)"));
    auto* col = new QVBoxLayout(box);
    col->addWidget(note(QStringLiteral(
        "Informe a URL da lista EPG/XMLTV do seu provedor ou escolha um arquivo XML/XMLTV local. O guia mostrará o "
        "programa atual e o próximo programa.")));
    col->addWidget(new QLabel(QStringLiteral("Lista EPG / XMLTV:")));
    // An empty field both when no source is stored and when the guide module is absent.
    epg_input = new QLineEdit(host_.guide_source().value_or(QString()));
    epg_input->setObjectName(QStringLiteral("epg_input"));
    epg_input->setPlaceholderText(QStringLiteral("https://servidor.exemplo/epg.xml  ou  C:\\EPG\\guia.xml"));
    col->addWidget(epg_input);
    auto* row = new QHBoxLayout;
    auto* pick = new QPushButton(QStringLiteral("📁 Arquivo XML..."));
    auto* save = new QPushButton(QStringLiteral("💾 Salvar EPG"));
    auto* test = new QPushButton(QStringLiteral("↻ Testar / Atualizar EPG"));
    auto* remove = new QPushButton(QStringLiteral("Remover EPG"));
    pick->setObjectName(QStringLiteral("epg_pick"));
    save->setObjectName(QStringLiteral("epg_save"));
    test->setObjectName(QStringLiteral("epg_test"));
    remove->setObjectName(QStringLiteral("epg_remove"));
    for (auto* b : {pick, save, test, remove}) row->addWidget(b);
    row->addStretch(1);
    col->addLayout(row);
    // Three cases. No module (nullopt) shows "not initialized"; a module with an empty source
    // shows "none configured"; otherwise the host's own text is shown.
    const auto status = host_.guide_status_text();
    epg_status = note(!status                     ? QStringLiteral("Módulo EPG ainda não inicializado.")
                      : epg_input->text().isEmpty() ? QStringLiteral("Nenhuma lista EPG configurada.")
                                                    : *status);
    epg_status->setObjectName(QStringLiteral("epg_settings_status"));
    col->addWidget(epg_status);
    connect(pick, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Selecionar lista EPG / XMLTV"), QString(),
                                                          QStringLiteral("XMLTV / XML (*.xml *.xmltv *.xml.gz);;Todos os arquivos (*.*)"));
        // Choosing a file only fills the field; nothing is stored until Save or Test.
        if (!path.isEmpty()) epg_input->setText(path);
    });
    connect(save, &QPushButton::clicked, this, [this] { save_epg(true); });
    connect(test, &QPushButton::clicked, this, &PlaylistSettingsDialog::test_epg);
    connect(remove, &QPushButton::clicked, this, &PlaylistSettingsDialog::remove_epg);
    return box;
}

QWidget* PlaylistSettingsDialog::build_parental_box() {
    auto* box = new QGroupBox(QStringLiteral("Controle parental / Modo Criança"));
    auto* col = new QVBoxLayout(box);
    col->addWidget(note(QStringLiteral("Bloqueie e esconda grupos inteiros ou canais específicos usando um PIN.")));
    btn_parental = new QPushButton(QStringLiteral("🔒 Configurar Modo Criança"));
    col->addWidget(btn_parental);
    connect(btn_parental, &QPushButton::clicked, this, [this] {
        if (!host_.open_parental_dialog(this))
            QMessageBox::warning(this, QStringLiteral("Controle parental"),
                                 QStringLiteral("O módulo de Controle Parental ainda não está disponível."));
    });
    return box;
}

QWidget* PlaylistSettingsDialog::build_saved_box() {
    auto* box = new QGroupBox(QStringLiteral("Listas salvas"));
    auto* col = new QVBoxLayout(box);
    saved_list = new QListWidget;
    col->addWidget(saved_list, 1);
    auto* row = new QHBoxLayout;
    btn_load = new QPushButton(QStringLiteral("▶ Carregar selecionada"));
    btn_refresh = new QPushButton(QStringLiteral("↻ Atualizar da URL"));
    btn_delete = new QPushButton(QStringLiteral("Excluir"));
    for (auto* b : {btn_load, btn_refresh, btn_delete}) row->addWidget(b);
    row->addStretch(1);
    col->addLayout(row);
    // refill and clear_form block this signal, so rebuilding or clearing the list never loads an
    // entry into the form.
    connect(saved_list, &QListWidget::currentRowChanged, this, &PlaylistSettingsDialog::select_row);
    connect(saved_list, &QListWidget::itemDoubleClicked, this, [this] { load_selected(false); });
    connect(btn_load, &QPushButton::clicked, this, [this] { load_selected(false); });
    connect(btn_refresh, &QPushButton::clicked, this, [this] { load_selected(true); });
    connect(btn_delete, &QPushButton::clicked, this, &PlaylistSettingsDialog::delete_selected);
    return box;
}

// Rows read "● name" for the active list, with the address on a second line. A select_id that is
// empty or not found leaves no row current (-1).
void PlaylistSettingsDialog::refill(const std::string& select_id) {
    const auto entries = playlists::entries_from_json(host_.playlists());
    const std::string active = host_.settings().value("active_playlist_id", std::string());
    // Because of the blocker, select_row does not run for the new current row; callers that need
    // editing_id set it themselves.
    QSignalBlocker block(saved_list);
    saved_list->clear();
    int select_row = -1;
    for (const auto& entry : entries) {
        const QString prefix = entry.id == active ? QStringLiteral("● ") : QString();
        auto* item = new QListWidgetItem(prefix + qs(entry.display_name()) + '\n' + qs(entry.url));
        item->setData(Qt::UserRole, qs(entry.id));
        saved_list->addItem(item);
        if (!select_id.empty() && entry.id == select_id) select_row = saved_list->count() - 1;
    }
    saved_list->setCurrentRow(select_row);
}

std::string PlaylistSettingsDialog::selected_id() const {
    const auto* item = saved_list->currentItem();
    return item ? item->data(Qt::UserRole).toString().toStdString() : std::string();
}

// Looks the id up in the host's JSON, not in the row text. The first matching object fills the
// form. With no match, form and editing_id stay as they were.
void PlaylistSettingsDialog::select_row(int row) {
    auto* item = saved_list->item(row);
    if (!item) return;
    const std::string id = item->data(Qt::UserRole).toString().toStdString();
    for (const auto& entry : host_.playlists()) {
        if (!entry.is_object() || text_of(entry, "id") != id) continue;
        editing_id = id;
        name_input->setText(qs(text_of(entry, "name")));
        url_input->setText(qs(text_of(entry, "url")));
        btn_save->setText(QStringLiteral("💾 Salvar alterações"));
        return;
    }
}

void PlaylistSettingsDialog::warn(const QString& title, const QString& text) {
    QMessageBox::warning(this, host_.t(title), host_.t(text));
}

// Saves either an update of the entry named by editing_id or a new entry with a fresh id. The
// entry is then selected and kept in edit mode.
void PlaylistSettingsDialog::save_entry() {
    QString name = name_input->text().trimmed();
    const QString url = url_input->text().trimmed();
    if (url.isEmpty()) return warn(QStringLiteral("URL obrigatória"), QStringLiteral("Digite a URL da lista M3U/M3U8."));
    if (!is_http(url))
        return warn(QStringLiteral("URL inválida"), QStringLiteral("A URL deve começar com http:// ou https://."));
    json& list = host_.playlists();
    // A stored value that is not an array is discarded and replaced by an empty list.
    if (!list.is_array()) list = json::array();
    // The default name takes the count before any append. With 2 saved lists, it is
    // default_playlist_name(2).
    if (name.isEmpty()) name = qs(playlists::default_playlist_name(list.size()));
    json* target = nullptr;
    // The loop does not break, so with duplicate ids the last match is updated. If the edited
    // entry was deleted meanwhile, no target is found and a new entry is appended.
    if (editing_id)
        for (auto& entry : list)
            if (entry.is_object() && text_of(entry, "id") == *editing_id) target = &entry;
    if (target) {
        (*target)["name"] = name.toStdString();
        (*target)["url"] = url.toStdString();
    } else {
        list.push_back(json{{"id", playlists::new_playlist_id()}, {"name", name.toStdString()}, {"url", url.toStdString()}});
        // The pointer is taken after push_back, because push_back can move the array's elements.
        target = &list.back();
    }
    const std::string id = text_of(*target, "id");
    // A rename of the active list keeps the selector's caption right.
    if (host_.settings().value("active_playlist_id", std::string()) == id) {
        host_.settings()["active_playlist_name"] = name.toStdString();
        host_.save_settings();
    }
    host_.save_playlists();
    host_.refresh_saved_playlist_combo(id);
    // Selects the saved row with signals blocked, which is why editing_id and the button text are
    // set explicitly on the next lines.
    refill(id);
    editing_id = id;
    btn_save->setText(QStringLiteral("💾 Salvar alterações"));
    host_.show_status(QStringLiteral("Lista \"%1\" salva nas configurações.").arg(name));
}

void PlaylistSettingsDialog::clear_form() {
    editing_id.reset();
    name_input->clear();
    url_input->clear();
    btn_save->setText(QStringLiteral("＋ Salvar nova lista"));
    {
        // The blocker keeps select_row from refilling the fields that were just cleared.
        QSignalBlocker block(saved_list);
        saved_list->setCurrentRow(-1);
        saved_list->clearSelection();
    }
    name_input->setFocus();
}

void PlaylistSettingsDialog::load_selected(bool refresh_from_url) {
    const std::string id = selected_id();
    if (id.empty()) {
        QMessageBox::information(this, QStringLiteral("Selecione uma lista"),
                                 refresh_from_url ? QStringLiteral("Selecione uma lista para atualizar.")
                                                  : QStringLiteral("Selecione uma lista salva para carregar."));
        return;
    }
    // When the host starts no load, the dialog stays open as it is. A refresh keeps it open after
    // starting; a plain load closes it.
    if (!host_.load_saved_playlist(id, refresh_from_url)) return;
    refill(id);
    if (!refresh_from_url) accept();
}

void PlaylistSettingsDialog::delete_selected() {
    const std::string id = selected_id();
    if (id.empty()) return;
    json& list = host_.playlists();
    std::string name;
    // Takes the name of the last matching entry. An empty name falls back to kUnnamed in the
    // question.
    for (const auto& entry : list)
        if (entry.is_object() && text_of(entry, "id") == id) name = text_of(entry, "name");
    const auto answer = QMessageBox::question(
        this, QStringLiteral("Excluir lista"),
        QStringLiteral("Deseja excluir a lista \"%1\"?\n\nA URL salva e o cache local dessa lista serão removidos.")
            .arg(qs(name.empty() ? std::string(playlists::kUnnamed) : name)),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    json kept = json::array();
    // Builds a new array from the entries whose id differs; entries that are not objects are kept.
    // The moved-from elements are dropped when list is replaced on the next line.
    for (auto& entry : list)
        if (!(entry.is_object() && text_of(entry, "id") == id)) kept.push_back(std::move(entry));
    list = std::move(kept);
    playlist_loader::remove_playlist_files(id);
    if (host_.settings().value("active_playlist_id", std::string()) == id) {
        // Deleting the active list leaves no active list, with empty id and name.
        playlists::set_active_playlist(host_.settings(), "", "");
        host_.save_settings();
    }
    host_.save_playlists();
    host_.refresh_saved_playlist_combo({});
    refill();
    // Ends any edit of the deleted entry, so a later save appends instead of searching for it.
    clear_form();
}

void PlaylistSettingsDialog::save_pip() {
    QString name = pip_name_input->text().trimmed();
    // An empty name becomes kDefaultPipName.
    if (name.isEmpty()) name = QString::fromUtf8(playlists::kDefaultPipName.data(), qsizetype(playlists::kDefaultPipName.size()));
    const QString url = pip_url_input->text().trimmed();
    const bool enabled = pip_enabled->isChecked();
    if (enabled && url.isEmpty())
        return warn(QStringLiteral("URL da lista PiP"), QStringLiteral("Digite a URL da lista exclusiva do PiP ou desative a opção."));
    // An address must be http even while the option is off, because it is stored either way.
    if (!url.isEmpty() && !is_http(url))
        return warn(QStringLiteral("URL inválida"), QStringLiteral("A URL da lista PiP deve começar com http:// ou https://."));
    // Read before the write, so the stored address can be compared with the new one.
    const auto before = playlists::read_playlist_settings(host_.settings());
    playlists::set_pip_playlist(host_.settings(), enabled, name.toStdString(), url.toStdString());
    host_.save_settings();
    // Only a new address clears the cache. Saving the same address with a new name keeps the
    // cache, and reset_pip_list gets false.
    const bool changed = before.pip_playlist_url != url.toStdString();
    if (changed) host_.clear_pip_playlist_cache();
    host_.reset_pip_list(changed);
    if (enabled && !url.isEmpty()) {
        pip_status->setText(QStringLiteral("Lista PiP salva. Ela será carregada e armazenada localmente ao abrir o PiP."));
        host_.show_status(QStringLiteral("Lista exclusiva do PiP salva: ") + name);
    } else {
        pip_status->setText(QStringLiteral("PiP configurado para usar a lista principal."));
        host_.show_status(QStringLiteral("PiP usando a lista principal."));
    }
}

void PlaylistSettingsDialog::remove_pip() {
    pip_enabled->setChecked(false);
    pip_name_input->setText(QStringLiteral("Lista PiP"));
    pip_url_input->clear();
    // Removal always counts as an address change, so the cache is cleared and reset_pip_list gets
    // true.
    playlists::set_pip_playlist(host_.settings(), false, playlists::kDefaultPipName, "");
    host_.save_settings();
    host_.clear_pip_playlist_cache();
    host_.reset_pip_list(true);
    pip_status->setText(QStringLiteral("Lista exclusiva removida. O PiP usará a lista principal."));
}

// Returns false, and stores nothing, when the module is absent or a local path is not an existing
// file. An empty source is accepted and stored as the removal. Test calls this with announce
// false, so no success box appears.
bool PlaylistSettingsDialog::save_epg(bool announce) {
    QString source = epg_input->text().trimmed();
    if (!host_.guide_source()) {
        QMessageBox::warning(this, QStringLiteral("EPG"), QStringLiteral("O módulo EPG ainda não está disponível."));
        return false;
    }
    if (!source.isEmpty() && !is_http(source)) {
        QString local = source;
        // mid(1) keeps the slash. With a home of /home/u, "~/g.xml" becomes "/home/u/g.xml".
        if (local.startsWith('~')) local = QDir::homePath() + local.mid(1);
        if (!QFileInfo(local).isFile()) {
            QMessageBox::warning(this, QStringLiteral("EPG / XMLTV"),
                                 QStringLiteral("Informe uma URL EPG começando com http:// ou https://, ou escolha um "
                                                "arquivo XML/XMLTV existente."));
            return false;
        }
        source = local;
    }
    const auto stored = host_.set_guide_source(source);
    // The field then shows what the host actually stored, which may be a corrected form.
    if (stored && *stored != epg_input->text()) epg_input->setText(*stored);
    if (source.isEmpty()) {
        epg_status->setText(QStringLiteral("Nenhuma lista EPG configurada."));
        host_.show_status(QStringLiteral("Lista EPG removida."));
        return true;
    }
    epg_status->setText(QStringLiteral("Lista EPG salva. Clique em “Testar / Atualizar EPG” para carregar o guia."));
    host_.show_status(QStringLiteral("Lista EPG/XMLTV salva."));
    if (announce) QMessageBox::information(this, QStringLiteral("EPG / XMLTV"), QStringLiteral("Lista EPG salva com sucesso."));
    return true;
}

void PlaylistSettingsDialog::remove_epg() {
    // Does nothing at all when the guide module is absent.
    if (!host_.guide_source()) return;
    if (QMessageBox::question(this, QStringLiteral("Remover EPG"), QStringLiteral("Deseja remover a configuração da lista EPG?")) !=
        QMessageBox::Yes)
        return;
    epg_input->clear();
    host_.clear_guide_source();
    epg_status->setText(QStringLiteral("Nenhuma lista EPG configurada."));
    host_.show_status(QStringLiteral("Configuração EPG removida."));
}

// Loading belongs to the guide module; without it, testing stops at saving.
void PlaylistSettingsDialog::test_epg() {
    // Saves without a success box first. An empty field passed that step as a removal, so it is
    // caught next.
    if (!save_epg(false)) return;
    if (epg_input->text().trimmed().isEmpty()) {
        QMessageBox::information(this, QStringLiteral("EPG / XMLTV"), QStringLiteral("Informe uma URL ou arquivo EPG antes de testar."));
        return;
    }
    // The callbacks arrive later. The QPointer turns them into no-ops once the dialog has been
    // destroyed.
    QPointer<PlaylistSettingsDialog> self(this);
    auto done = [self](qint64 count) {
        if (!self) return;
        self->unsetCursor();
        // English grouping is used, so 12345 shows as "12,345".
        const QString n = QLocale(QLocale::English).toString(count);
        self->epg_status->setText(QStringLiteral("EPG carregado com sucesso: ") + n + QStringLiteral(" programas."));
        self->host_.show_status(QStringLiteral("EPG atualizado: ") + n + QStringLiteral(" programas."));
        QMessageBox::information(self, QStringLiteral("EPG / XMLTV"),
                                 QStringLiteral("EPG carregado com sucesso.\n\n") + n + QStringLiteral(" programas encontrados."));
    };
    auto failed = [self](const QString& message) {
        if (!self) return;
        self->unsetCursor();
        self->epg_status->setText(QStringLiteral("Falha ao carregar a lista EPG."));
        QMessageBox::warning(self, QStringLiteral("EPG / XMLTV"),
                             QStringLiteral("Não foi possível carregar a lista EPG.\n\n") + message.right(1800));
    };
    epg_status->setText(QStringLiteral("Carregando e validando a lista EPG..."));
    setCursor(Qt::WaitCursor);
    // When no load was started, the wait cursor is removed at once.
    if (!host_.load_guide(done, failed)) unsetCursor();
}

}  // namespace zelvo
