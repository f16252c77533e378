// Interface language: a change translates the window at once and tells the features, which
// translate what they own; later texts go through _t or the translator.
#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QSlider>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>

#include "core/app_log.h"
#include "core/settings_store.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/window_host.h"
#include "ui/ui_text.h"

namespace zelvo {
namespace {

// Only "en" selects English; every other code is treated as Portuguese.
bool english(const QString& lang) { return lang == QLatin1String("en"); }

// Menu entries show their key after a tab; only the text before it is a phrase. A literal "&" is
// written "&&" in an entry (a single one marks a mnemonic); the phrase table has it single.
QString translate_action_text(const QString& text, const QString& lang) {
    // Each "&&" becomes "&" before the lookup and every "&" is doubled afterwards, so "A && B" is
    // looked up as "A & B".
    if (text.contains(QLatin1String("&&"))) {
        QString plain = text;
        plain.replace(QLatin1String("&&"), QLatin1String("&"));
        return translate_action_text(plain, lang).replace(QLatin1Char('&'), QLatin1String("&&"));
    }
    auto tab = text.indexOf(QLatin1Char('\t'));
    if (tab < 0) return translate_ui_text(text, lang);
    // Only the part before the tab is translated, so "Abrir\tCtrl+O" becomes the translation of
    // "Abrir" followed by "\tCtrl+O".
    return translate_ui_text(text.left(tab), lang) + text.mid(tab);
}

// Only a changed text is set, so an unchanged widget never asks for a new layout.
template <typename Get, typename Set>
void retext(const QString& lang, Get get, Set set) {
    const QString current = get();
    // Empty texts are skipped without a lookup.
    if (current.isEmpty()) return;
    const QString translated = translate_ui_text(current, lang);
    if (translated != current) set(translated);
}

// One text property per widget kind is translated; other kinds are left unchanged, apart from a
// dialog's title.
void translate_widget(QWidget* w, const QString& lang) {
    if (auto* label = qobject_cast<QLabel*>(w)) {
        retext(lang, [&] { return label->text(); }, [&](const QString& t) { label->setText(t); });
    } else if (qobject_cast<QPushButton*>(w) || qobject_cast<QCheckBox*>(w)) {
        // Both classes derive from QAbstractButton, so one cast serves either.
        auto* button = static_cast<QAbstractButton*>(w);
        retext(lang, [&] { return button->text(); }, [&](const QString& t) { button->setText(t); });
    } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
        retext(lang, [&] { return box->title(); }, [&](const QString& t) { box->setTitle(t); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        retext(lang, [&] { return edit->placeholderText(); }, [&](const QString& t) { edit->setPlaceholderText(t); });
    }
    // This is a separate check, since a dialog is none of the kinds above but still has a window
    // title.
    if (auto* dialog = qobject_cast<QDialog*>(w)) {
        retext(lang, [&] { return dialog->windowTitle(); }, [&](const QString& t) { dialog->setWindowTitle(t); });
    }
}

}  // namespace

QString MainWindow::_t(const QString& text) const { return translate_ui_text(text, language); }

void MainWindow::_translate_widget_tree(QWidget* root) {
    if (!root) return;
    // findChildren omits the root itself, so it is added at the front.
    auto widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (auto* w : widgets) {
        // Each widget is translated in its own try, so one failure leaves the rest of the tree
        // translated.
        try {
            translate_widget(w, language);
        } catch (...) {
            swallowed("traducao de widget");
        }
    }
    // Actions are not widgets, so they get their own pass with the tab-aware and ampersand-aware
    // translation.
    for (auto* action : root->findChildren<QAction*>()) {
        try {
            const QString current = action->text();
            const QString translated = translate_action_text(current, language);
            if (!current.isEmpty() && translated != current) action->setText(translated);
        } catch (...) {
            swallowed("traducao de acao");
        }
    }
    // The status bar message belongs to the main window, so only a pass over the whole window
    // touches it.
    if (root == this) {
        const QString message = statusBar()->currentMessage();
        const QString translated = translate_ui_text(message, language);
        if (!message.isEmpty() && translated != message) statusBar()->showMessage(translated);
    }
}

QString MainWindow::_screen_mode_label_text(const QString& key, const QString& lang) {
    const auto* mode = settings_model::find_display_mode(key);
    // Unknown keys fall back to the first display mode's label.
    if (!mode) mode = &settings_model::display_modes()[0];
    return QString::fromUtf8(english(lang) ? mode->label_en : mode->label_pt);
}

void MainWindow::_populate_screen_mode_combo() {
    if (!screen_mode_combo) return;
    // Refilling the combo would emit index changes; the blocker keeps them from reaching its
    // handlers.
    QSignalBlocker block(screen_mode_combo);
    screen_mode_combo->clear();
    for (const auto& mode : settings_model::display_modes()) {
        const QString key = QString::fromLatin1(mode.key);
        screen_mode_combo->addItem(_screen_mode_label_text(key, language), key);
    }
    // findData returns -1 for an unlisted mode, which max turns into the first entry.
    screen_mode_combo->setCurrentIndex(std::max(0, screen_mode_combo->findData(video_display_mode)));
}

void MainWindow::_apply_language() {
    // The first pass covers every widget; the lines below then set menu titles and captions
    // directly, several of them as en/pt literals that do not use the phrase table.
    _translate_widget_tree(this);
    const bool en = english(language);
    menu_file->setTitle(_t(QStringLiteral("Arquivo")));
    menu_settings->setTitle(_t(QStringLiteral("Configurações")));
    menu_view->setTitle(_t(QStringLiteral("Exibição")));
    action_open_media->setText(_t(QStringLiteral("Abrir mídia ou playlist")));
    action_close_app->setText(_t(QStringLiteral("Fechar aplicativo")));
    action_manage_playlists->setText(_t(QStringLiteral("Gerenciar listas M3U...")));
    action_fullscreen->setText(_t(QStringLiteral("Tela inteira")));
    action_open_pip->setText(_t(QStringLiteral("Abrir canal selecionado no PiP")));
    screen_mode_label->setText(en ? QStringLiteral("Screen:") : QStringLiteral("Tela:"));
    menu_screen_format->setTitle(en ? QStringLiteral("Screen format") : QStringLiteral("Formato da tela"));
    for (auto* action : screen_mode_actions->actions())
        action->setText(_screen_mode_label_text(action->data().toString(), language));
    _populate_screen_mode_combo();
    btn_movies_top->setText(en ? QStringLiteral("Movies") : QStringLiteral("Filmes"));
    btn_series_top->setText(en ? QStringLiteral("Series") : QStringLiteral("Séries"));
    apply_responsive_layout();
    // The responsive layout writes its captions through _t, so the tree stays translated.
    _translate_widget_tree(this);
    _refresh_accessible_names();
}

void MainWindow::_refresh_accessible_names() {
    // Screen readers name a control by its text; icon-only buttons by their tooltip.
    for (auto* button : findChildren<QAbstractButton*>()) {
        QString name = button->text();
        name.remove(QLatin1Char('&'));
        // Texts of two characters or fewer, such as a single icon glyph, are replaced by the
        // translated tooltip.
        if (name.trimmed().isEmpty() || name.size() <= 2) name = _t(button->toolTip());
        if (!name.isEmpty() && button->accessibleName() != name) button->setAccessibleName(name);
    }
    search_input->setAccessibleName(_t(QStringLiteral("Pesquisar canal...")));
    seek_slider->setAccessibleName(_t(QStringLiteral("Posição do vídeo")));
    volume_slider->setAccessibleName(_t(QStringLiteral("Volume")));
    saved_playlist_combo->setAccessibleName(_t(QStringLiteral("Lista")));
    // Left bilingual and untranslated, so the language control reads the same in either language.
    language_combo->setAccessibleName(QStringLiteral("Idioma / Language"));
    screen_mode_combo->setAccessibleName(_t(QStringLiteral("Formato da tela")));
    groups_list->setAccessibleName(_t(QStringLiteral("Grupos")));
    channel_list->setAccessibleName(_t(QStringLiteral("Canais")));
    favorites_list->setAccessibleName(_t(QStringLiteral("Favoritos")));
}

void MainWindow::set_language(const QString& lang) {
    // Codes other than "pt" and "en" are ignored, with no status message.
    if (lang != QLatin1String("pt") && lang != QLatin1String("en")) return;
    language = lang;
    // Saved before the interface is rebuilt.
    settings_->set_language(lang);
    {
        // Scoped so the blocker is released before _apply_language; while it is held, moving the
        // combo emits no signals.
        QSignalBlocker block(language_combo);
        language_combo->setCurrentIndex(std::max(0, language_combo->findData(lang)));
    }
    // The window is translated first, then the translator is told and features receive
    // language_changed, so they work with an already translated window.
    _apply_language();
    translator_->announce(lang);
    emit host_->events().language_changed(lang);
    show_status(english(lang) ? QStringLiteral("Language changed to English.")
                              : QStringLiteral("Idioma alterado para Português."));
}

}  // namespace zelvo
