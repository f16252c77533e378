/*
 * Tests PlaylistSettingsDialog against FakeHost, which holds playlists and settings as in-memory
 * json, counts saves and records each host call. The dialog's message boxes are modal, so
 * answer_next_box queues a timer that answers the box once its event loop runs and records the
 * box's title and text. Each test builds its own host from two_lists(), so the counts and lists
 * start fresh.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <fstream>

#include "core/storage.h"
#include "ui/playlist_settings_dialog.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
// Two fixed ids of 32 hex characters, used as playlist ids and for their cache file paths.
const std::string kA = "0123456789abcdef0123456789abcdef";
const std::string kB = "fedcba9876543210fedcba9876543210";

// Saves always succeed and only count. t() returns the text unchanged, so the expected strings are
// the dialog's untranslated ones. translate_widget_tree does nothing.
struct FakeHost : PlaylistSettingsHost {
    json lists = json::array();
    json prefs = json::object();
    int playlist_saves = 0, settings_saves = 0, pip_cache_clears = 0;
    std::vector<std::pair<std::string, bool>> loads;
    std::vector<bool> pip_resets;
    std::string combo_selected = "-";
    QString last_status;
    json& playlists() override { return lists; }
    json& settings() override { return prefs; }
    // The comma expression counts the save and then reports success.
    bool save_playlists() override { return ++playlist_saves, true; }
    bool save_settings() override { return ++settings_saves, true; }
    void refresh_saved_playlist_combo(const std::string& id) override { combo_selected = id; }
    bool load_saved_playlist(const std::string& id, bool refresh) override {
        loads.emplace_back(id, refresh);
        return true;
    }
    void clear_pip_playlist_cache() override { ++pip_cache_clears; }
    void reset_pip_list(bool changed) override { pip_resets.push_back(changed); }
    QString t(const QString& text) const override { return text; }
    void show_status(const QString& text) override { last_status = text; }
    void translate_widget_tree(QWidget*) override {}
};

// Answers the next modal box with `button` and returns "title|text" through `seen`.
void answer_next_box(QString& seen, QMessageBox::StandardButton button = QMessageBox::Ok) {
    // A zero-delay timer fires only once the event loop runs, which happens inside the box's own
    // exec, so the box is active by then. If no message box is modal at that moment, seen is left
    // unchanged. If the requested button is absent, the box is accepted instead.
    QTimer::singleShot(0, [&seen, button] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = box->windowTitle() + "|" + box->text();
            if (auto* b = box->button(button)) b->click();
            else box->accept();
        }
    });
}

FakeHost two_lists() {
    FakeHost host;
    // The first list is named and active. The second has an empty name, so the placeholder label
    // is used.
    host.lists = json::array({json{{"id", kA}, {"name", "TV"}, {"url", "http://a/list.m3u"}},
                              json{{"id", kB}, {"name", ""}, {"url", "https://b/l.m3u"}}});
    host.prefs = json{{"active_playlist_id", kA}, {"active_playlist_name", "TV"}};
    return host;
}

TEST(PlaylistSettingsDialog, ListsEntriesAndSavesAnUnnamedThirdAsLista3) {
    FakeHost host = two_lists();
    PlaylistSettingsDialog dialog(host);
    ASSERT_EQ(dialog.saved_list->count(), 2);
    // Only the active list carries the bullet, and each row shows its name above its URL.
    EXPECT_EQ(dialog.saved_list->item(0)->text(), "● TV\nhttp://a/list.m3u");
    EXPECT_EQ(dialog.saved_list->item(1)->text(), "Lista sem nome\nhttps://b/l.m3u");

    dialog.clear_form();
    // The surrounding spaces are trimmed, and the uppercase scheme is accepted and stored as
    // typed. The blank name becomes "Lista 3", numbered from the new list count.
    dialog.url_input->setText("  HTTPS://c/new.m3u ");
    dialog.save_entry();
    ASSERT_EQ(host.lists.size(), 3u);
    EXPECT_EQ(host.lists[2]["name"], "Lista 3");
    EXPECT_EQ(host.lists[2]["url"], "HTTPS://c/new.m3u");
    const std::string id = host.lists[2]["id"];
    EXPECT_TRUE(storage::is_playlist_id(id));
    EXPECT_EQ(host.combo_selected, id);
    EXPECT_EQ(dialog.saved_list->currentRow(), 2);
    EXPECT_EQ(dialog.btn_save->text(), "💾 Salvar alterações");
    EXPECT_EQ(host.last_status, "Lista \"Lista 3\" salva nas configurações.");

    // After the first save the dialog keeps editing the new entry, so a second save replaces it
    // instead of appending.
    dialog.name_input->setText("Filmes");  // still editing the same entry: changed in place
    dialog.save_entry();
    EXPECT_EQ(host.lists.size(), 3u);
    EXPECT_EQ(host.lists[2]["name"], "Filmes");
    EXPECT_EQ(host.lists[2]["id"], id);
}

TEST(PlaylistSettingsDialog, RejectsMissingAndNonHttpAddresses) {
    const struct {
        const char* url;
        const char* box;
    } cases[] = {{"   ", "URL obrigatória|Digite a URL da lista M3U/M3U8."},
                 {"ftp://x/l.m3u", "URL inválida|A URL deve começar com http:// ou https://."},
                 {"file:///etc/passwd", "URL inválida|A URL deve começar com http:// ou https://."}};
    // Each bad address gets a fresh host and dialog, and no list is added and nothing is saved.
    for (const auto& c : cases) {
        FakeHost host = two_lists();
        PlaylistSettingsDialog dialog(host);
        dialog.clear_form();
        dialog.url_input->setText(c.url);
        QString seen;
        answer_next_box(seen);
        dialog.save_entry();
        EXPECT_EQ(seen, QString::fromUtf8(c.box)) << c.url;
        EXPECT_EQ(host.lists.size(), 2u);
        EXPECT_EQ(host.playlist_saves, 0);
    }
}

TEST(PlaylistSettingsDialog, DeletingTheActiveListClearsItsKeysAndOnlyItsCaches) {
    storage::ensure_app_dirs();
    const fs::path own[] = {storage::playlist_cache_path(kA), storage::playlist_snapshot_path(kA)};  // two of four exist
    const fs::path other = storage::playlist_cache_path(kB);
    // The other list's cache must survive, proving the removal is limited to the deleted id.
    for (const auto& p : {own[0], own[1], other}) std::ofstream(p) << "#EXTM3U\n";
    FakeHost host = two_lists();
    PlaylistSettingsDialog dialog(host);
    // Selecting a row puts the dialog into editing that entry's id.
    dialog.saved_list->setCurrentRow(0);
    EXPECT_EQ(dialog.editing_id.value_or(""), kA);
    QString seen;
    answer_next_box(seen, QMessageBox::Yes);
    dialog.delete_selected();
    EXPECT_TRUE(seen.startsWith("Excluir lista|Deseja excluir a lista \"TV\"?\n\nA URL salva")) << seen.toStdString();
    ASSERT_EQ(host.lists.size(), 1u);
    EXPECT_EQ(host.lists[0]["id"], kB);
    for (const auto& p : own) EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::exists(other));
    // The deleted list was active, so both active keys are emptied and settings are saved once.
    EXPECT_EQ(host.prefs["active_playlist_id"], "");
    EXPECT_EQ(host.prefs["active_playlist_name"], "");
    EXPECT_EQ(host.settings_saves, 1);
    EXPECT_EQ(host.playlist_saves, 1);
    EXPECT_FALSE(dialog.editing_id.has_value());
    EXPECT_EQ(dialog.saved_list->count(), 1);

    // The remaining list is selected and the answer is No, so nothing is removed.
    dialog.saved_list->setCurrentRow(0);
    answer_next_box(seen, QMessageBox::No);
    dialog.delete_selected();
    EXPECT_EQ(host.lists.size(), 1u) << "No keeps the entry";
    EXPECT_TRUE(fs::exists(other));
}

TEST(PlaylistSettingsDialog, LoadAndRefreshGoThroughTheHost) {
    FakeHost host = two_lists();
    PlaylistSettingsDialog dialog(host);
    dialog.clear_form();
    QString seen;
    answer_next_box(seen);
    // With no selection, a refresh only shows a box and never reaches the host.
    dialog.load_selected(true);
    EXPECT_EQ(seen, "Selecione uma lista|Selecione uma lista para atualizar.");
    EXPECT_TRUE(host.loads.empty());
    dialog.saved_list->setCurrentRow(1);
    // Each load passes the selected id and the refresh flag to the host, and loading accepts the
    // dialog.
    dialog.load_selected(true);
    dialog.load_selected(false);
    EXPECT_EQ(host.loads, (std::vector<std::pair<std::string, bool>>{{kB, true}, {kB, false}}));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(PlaylistSettingsDialog, PipListIsValidatedStoredAndResetsTheLoadedPipList) {
    FakeHost host = two_lists();
    PlaylistSettingsDialog dialog(host);
    // The dedicated PiP list is enabled with an empty address, so the save is refused with a box.
    dialog.pip_enabled->setChecked(true);
    QString seen;
    answer_next_box(seen);
    dialog.save_pip();
    EXPECT_EQ(seen, "URL da lista PiP|Digite a URL da lista exclusiva do PiP ou desative a opção.");
    dialog.pip_url_input->setText("http://pip/l.m3u");
    // An empty name is stored as "Lista PiP".
    dialog.pip_name_input->clear();
    dialog.save_pip();
    EXPECT_EQ(host.prefs["pip_use_dedicated"], true);
    EXPECT_EQ(host.prefs["pip_playlist_name"], "Lista PiP");
    EXPECT_EQ(host.prefs["pip_playlist_url"], "http://pip/l.m3u");
    EXPECT_EQ(host.pip_cache_clears, 1);
    dialog.save_pip();  // same address: caches kept, loaded list still emptied
    EXPECT_EQ(host.pip_cache_clears, 1);
    // The first save saw a new address and the second the same one, which the reset flags record
    // in order.
    EXPECT_EQ(host.pip_resets, (std::vector<bool>{true, false}));
    // Removing the list turns the option off, empties the address and clears the caches a second
    // time.
    dialog.remove_pip();
    EXPECT_EQ(host.prefs["pip_use_dedicated"], false);
    EXPECT_EQ(host.prefs["pip_playlist_url"], "");
    EXPECT_EQ(host.pip_cache_clears, 2);
}

TEST(PlaylistSettingsDialog, GuideAndParentalWithoutTheirModulesSayWhy) {
    FakeHost host = two_lists();
    PlaylistSettingsDialog dialog(host);
    QString seen;
    answer_next_box(seen);
    // Without the module, saving the guide returns false and shows a box explaining why.
    EXPECT_FALSE(dialog.save_epg());
    EXPECT_EQ(seen, "EPG|O módulo EPG ainda não está disponível.");
    answer_next_box(seen);
    dialog.btn_parental->click();
    EXPECT_EQ(seen, "Controle parental|O módulo de Controle Parental ainda não está disponível.");
}

}  // namespace
}  // namespace zelvo
