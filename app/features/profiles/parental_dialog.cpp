/*
 * Provides a masked PIN prompt and the parental control dialog. ParentalDialog edits the feature's
 * parental state. Group ticks write into hidden_groups as soon as they change, while channel ticks
 * collect in working and reach blocked_channels only in save_and_hide. Both lists are rebuilt from
 * their filters with signals blocked, so a refill is never taken for a user tick. Saving needs a
 * PIN, relocks the state and writes it; on success it closes and refreshes visibility on a later
 * event-loop turn.
 */
#include "features/profiles/parental_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/security.h"
#include "features/profiles/profiles_feature.h"

namespace zelvo {
namespace {

// Uses the view's explicit size, so the text needs no null terminator.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Inserts a comma every three digits from the right. For 1234567: at=4 gives "1234,567", at=1
// gives "1,234,567", and at=-2 stops. Numbers below 1000 are left unchanged.
QString with_commas(std::size_t n) {
    QString digits = QString::number(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
    return digits;
}

// Applied to the whole dialog, so every child list, field and tab takes these colours.
const char* kStyle = R"(
QDialog { background: #0B1722; color: #EAF7FF; }
QLabel { color: #EAF7FF; }
QTabWidget::pane { background: #0E1D2A; border: 1px solid #29455A; }
QTabBar::tab { background: #183040; color: #EAF7FF; padding: 6px 12px; }
QTabBar::tab:selected { background: #234A61; border: 1px solid #73E1FF; }
QLineEdit, QListWidget, QComboBox { background: #102232; color: #EAF7FF; border: 1px solid #365973; }
QLineEdit:focus, QListWidget:focus, QComboBox:focus { border: 1px solid #7DE7FF; }
QListWidget::item:selected { background: #1E88E5; }
)";

}  // namespace

PinDialog::PinDialog(QWidget* parent, const QString& title, const QString& prompt) : QDialog(parent) {
    setWindowTitle(title);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(12);
    col->addWidget(new QLabel(prompt));
    input = new QLineEdit;
    input->setObjectName(QStringLiteral("pin_input"));
    input->setEchoMode(QLineEdit::Password);
    col->addWidget(input);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    col->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Returns the text exactly as typed, without trimming.
QString PinDialog::value() const { return input->text(); }

ParentalDialog::ParentalDialog(ProfilesFeature& feature, QWidget* parent) : QDialog(parent), f_(feature) {
    setObjectName(QStringLiteral("parental_dialog"));
    setWindowTitle(QStringLiteral("Controle parental — Modo Criança"));
    resize(860, 760);
    setMinimumSize(640, 560);
    setStyleSheet(QString::fromLatin1(kStyle));
    const auto& p = f_.parental();
    // A working copy: channel ticks change only this set until save_and_hide copies it back.
    working = p.blocked_channels;

    // Groups of the loaded list, unique, case-insensitive order.
    if (const auto list = f_.host().channels.channels()) {
        // The set removes only exact duplicates, so "News" and "news" both stay. The stable sort
        // then orders them case-insensitively, keeping the set's order among equals.
        std::set<QString> seen;
        for (const auto& c : *list) seen.insert(qs(group_key(c)));
        groups_.assign(seen.begin(), seen.end());
        std::stable_sort(groups_.begin(), groups_.end(),
                         [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    }

    auto* col = new QVBoxLayout(this);
    auto* header = new QLabel(QStringLiteral("🔒 MODO CRIANÇA"));
    header->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 900; color: #8FE7FF;"));
    col->addWidget(header);
    auto* text = new QLabel(QStringLiteral(
        "Bloqueie grupos inteiros ou canais específicos. Quando o Modo Criança estiver ativo, os itens bloqueados ficam "
        "completamente ocultos do aplicativo."));
    text->setWordWrap(true);
    col->addWidget(text);
    summary = new QLabel;
    summary->setObjectName(QStringLiteral("parental_summary"));
    col->addWidget(summary);

    auto* tabs = new QTabWidget;
    col->addWidget(tabs, 1);

    auto* groups_page = new QWidget;
    auto* gcol = new QVBoxLayout(groups_page);
    gcol->addWidget(new QLabel(QStringLiteral("Marque grupos que devem desaparecer quando o Modo Criança estiver ativo.")));
    group_search = new QLineEdit;
    group_search->setPlaceholderText(QStringLiteral("Pesquisar grupo..."));
    gcol->addWidget(group_search);
    group_list = new QListWidget;
    group_list->setObjectName(QStringLiteral("parental_groups"));
    gcol->addWidget(group_list, 1);
    auto* grow = new QHBoxLayout;
    btn_block_groups = new QPushButton(QStringLiteral("Bloquear grupos visíveis"));
    btn_unblock_groups = new QPushButton(QStringLiteral("Desbloquear grupos visíveis"));
    grow->addWidget(btn_block_groups);
    grow->addWidget(btn_unblock_groups);
    grow->addStretch(1);
    gcol->addLayout(grow);
    tabs->addTab(groups_page, QStringLiteral("Grupos bloqueados"));

    auto* channels_page = new QWidget;
    auto* ccol = new QVBoxLayout(channels_page);
    auto* hint = new QLabel(QStringLiteral(
        "Marque apenas os canais específicos que deseja esconder. Use o grupo e a pesquisa para localizar canais em "
        "listas grandes."));
    hint->setWordWrap(true);
    ccol->addWidget(hint);
    auto* crow = new QHBoxLayout;
    channel_group = new QComboBox;
    channel_group->addItem(QStringLiteral("Todos os grupos"));
    for (const auto& g : groups_) channel_group->addItem(g);
    channel_search = new QLineEdit;
    channel_search->setPlaceholderText(QStringLiteral("Pesquisar canal..."));
    crow->addWidget(channel_group);
    crow->addWidget(channel_search, 1);
    ccol->addLayout(crow);
    channel_info = new QLabel;
    ccol->addWidget(channel_info);
    channel_list = new QListWidget;
    channel_list->setObjectName(QStringLiteral("parental_channels"));
    ccol->addWidget(channel_list, 1);
    auto* brow = new QHBoxLayout;
    btn_block_channels = new QPushButton(QStringLiteral("Bloquear canais visíveis"));
    btn_unblock_channels = new QPushButton(QStringLiteral("Desbloquear canais visíveis"));
    brow->addWidget(btn_block_channels);
    brow->addWidget(btn_unblock_channels);
    brow->addStretch(1);
    ccol->addLayout(brow);
    tabs->addTab(channels_page, QStringLiteral("Canais bloqueados"));

    auto* bottom = new QHBoxLayout;
    btn_pin = new QPushButton(QStringLiteral("🔑 Definir / trocar PIN"));
    btn_activate = new QPushButton(QStringLiteral("🔒 Ativar Modo Criança"));
    btn_save = new QPushButton(QStringLiteral("💾 Salvar e ocultar"));
    btn_pin->setObjectName(QStringLiteral("parental_pin"));
    btn_activate->setObjectName(QStringLiteral("parental_activate"));
    btn_save->setObjectName(QStringLiteral("parental_save"));
    bottom->addWidget(btn_pin);
    bottom->addStretch(1);
    bottom->addWidget(btn_activate);
    bottom->addWidget(btn_save);
    col->addLayout(bottom);

    connect(group_search, &QLineEdit::textChanged, this, &ParentalDialog::fill_groups);
    // Runs for user ticks and for tick_groups alike. It writes straight into hidden_groups, so
    // group changes live in the feature's state even if the dialog is closed without saving.
    connect(group_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        auto& hidden = f_.parental().hidden_groups;
        const std::string key = item->data(Qt::UserRole).toString().toStdString();
        if (item->checkState() == Qt::Checked) hidden.insert(key);
        else hidden.erase(key);
        refresh_summary();
    });
    // Acts only on the rows the search currently shows. Signals are not blocked here, so each
    // setCheckState passes through the itemChanged handler.
    auto tick_groups = [this](bool on) {
        for (int i = 0; i < group_list->count(); ++i)
            group_list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    };
    connect(btn_block_groups, &QPushButton::clicked, this, [tick_groups] { tick_groups(true); });
    connect(btn_unblock_groups, &QPushButton::clicked, this, [tick_groups] { tick_groups(false); });
    connect(channel_group, &QComboBox::currentIndexChanged, this, &ParentalDialog::fill_channels);
    connect(channel_search, &QLineEdit::textChanged, this, &ParentalDialog::fill_channels);
    // Updates only working; the summary counts the saved blocked_channels and does not change
    // until saving.
    connect(channel_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const std::string url = item->data(Qt::UserRole).toString().toStdString();
        if (item->checkState() == Qt::Checked) working.insert(url);
        else working.erase(url);
    });
    auto tick_channels = [this](bool on) {
        for (int i = 0; i < channel_list->count(); ++i)
            channel_list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    };
    connect(btn_block_channels, &QPushButton::clicked, this, [tick_channels] { tick_channels(true); });
    connect(btn_unblock_channels, &QPushButton::clicked, this, [tick_channels] { tick_channels(false); });
    connect(btn_pin, &QPushButton::clicked, this, [this] {
        // Nothing changes when set_pin returns false; the summary is refreshed only after a PIN is
        // stored.
        if (!f_.set_pin(this)) return;
        refresh_summary();
        QMessageBox::information(this, QStringLiteral("Controle parental"),
                                 QStringLiteral("PIN salvo. Clique em “Ativar Modo Criança” quando quiser esconder os "
                                                "grupos e canais bloqueados."));
    });
    // Both buttons perform the same save and relock.
    connect(btn_activate, &QPushButton::clicked, this, &ParentalDialog::save_and_hide);
    connect(btn_save, &QPushButton::clicked, this, &ParentalDialog::save_and_hide);

    fill_groups();
    fill_channels();
    refresh_summary();
}

void ParentalDialog::refresh_summary() {
    const auto& p = f_.parental();
    // The counts come from the stored parental state: hidden_groups and the last saved
    // blocked_channels, not the unsaved ticks.
    summary->setText((p.unlocked ? QStringLiteral("EDIÇÃO DESBLOQUEADA — SALVAR REATIVA O MODO CRIANÇA")
                                 : QStringLiteral("MODO CRIANÇA ATIVO")) +
                     QStringLiteral("  •  %1 grupo(s) oculto(s)  •  %2 canal(is) oculto(s)")
                         .arg(p.hidden_groups.size())
                         .arg(p.blocked_channels.size()));
}

void ParentalDialog::fill_groups() {
    // Without the blocker, each setCheckState while building would reach the itemChanged handler.
    QSignalBlocker block(group_list);
    group_list->clear();
    const QString query = group_search->text();
    const auto& hidden = f_.parental().hidden_groups;
    for (const auto& g : groups_) {
        // An empty search shows every group; otherwise the match is a case-insensitive substring.
        if (!query.isEmpty() && !g.contains(query, Qt::CaseInsensitive)) continue;
        auto* item = new QListWidgetItem(g);
        item->setData(Qt::UserRole, g);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(hidden.count(g.toStdString()) ? Qt::Checked : Qt::Unchecked);
        group_list->addItem(item);
    }
}

void ParentalDialog::fill_channels() {
    QSignalBlocker block(channel_list);
    channel_list->clear();
    const auto list = f_.host().channels.channels();
    // Index 0 means all groups, so only a real group name filters.
    const QString group = channel_group->currentIndex() > 0 ? channel_group->currentText() : QString();
    const QString query = channel_search->text();
    std::size_t total = 0;
    int shown = 0;
    if (list)
        for (const auto& c : *list) {
            // A channel without a URL has no key to block by, so it is neither listed nor counted.
            if (c.url().empty()) continue;
            const QString g = qs(group_key(c));
            if (!group.isEmpty() && g != group) continue;
            const QString name = qs(c.name());
            // The search matches either the channel name or its group.
            if (!query.isEmpty() && !name.contains(query, Qt::CaseInsensitive) && !g.contains(query, Qt::CaseInsensitive))
                continue;
            // Every match is counted. Rows are added only until kChannelCap, so later matches
            // count toward total without being shown.
            ++total;
            if (shown >= kChannelCap) continue;
            auto* item = new QListWidgetItem(name + QLatin1Char('\n') + g);
            item->setData(Qt::UserRole, qs(c.url()));
            item->setSizeHint(QSize(0, 54));
            item->setToolTip(name + QStringLiteral(" — ") + g);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // The tick reflects working, so unsaved ticks survive a change of filter.
            item->setCheckState(working.count(std::string(c.url())) ? Qt::Checked : Qt::Unchecked);
            channel_list->addItem(item);
            ++shown;
        }
    // When matches exceed the rows shown, the message gives both counts without commas. Otherwise
    // it gives the total with commas.
    if (total > static_cast<std::size_t>(shown))
        channel_info->setText(QStringLiteral("%1 canais encontrados. Exibindo os primeiros %2. Refine a busca para "
                                             "localizar outros.")
                                  .arg(total)
                                  .arg(shown));
    else
        channel_info->setText(with_commas(total) + QStringLiteral(" canal(is) encontrado(s)."));
}

void ParentalDialog::save_and_hide() {
    auto& p = f_.parental();
    // Without a PIN, the user is prompted to set one; saving continues only if a PIN exists after
    // the prompt.
    if (!p.has_pin()) {
        QMessageBox::information(this, QStringLiteral("Controle parental"),
                                 QStringLiteral("Defina um PIN antes de salvar e ocultar os grupos/canais."));
        if (!f_.set_pin(this)) return;
        refresh_summary();
        if (!p.has_pin()) return;
    }
    // This is the only place the working channel set reaches the parental state.
    p.blocked_channels = working;
    // The lock returns whether or not the file could be written; the user hears of a failure.
    p.unlocked = false;
    // Runs after the blocked set and the lock change and before writing, so the refreshed cache
    // reflects the relocked state.
    p.refresh_cache();
    // On a failed write the dialog stays open, and the summary and visibility are refreshed with
    // the relocked state.
    if (!f_.save_parental(this)) {
        refresh_summary();
        f_.refresh_visibility();
        return;
    }
    close();
    // The delayed callbacks check this guard and do nothing if the feature is gone by then.
    QPointer<ProfilesFeature> feature(&f_);
    // Visibility is refreshed on a later event-loop turn, after close() has taken effect. The
    // status message follows 80 ms after that refresh.
    QTimer::singleShot(0, &f_, [feature] {
        if (!feature) return;
        feature->refresh_visibility();
        QTimer::singleShot(80, feature.data(), [feature] {
            if (feature)
                feature->host().chrome.show_status(
                    QStringLiteral("Modo Criança ativo: grupos e canais selecionados foram ocultados."));
        });
    });
}

}  // namespace zelvo
