/*
 * Builds the R32 centre dialog from the actions and settings the manager hands it. Six launcher
 * buttons sit in a two-row grid and each forwards a click to its action. Four checkboxes write
 * their setting and save on every toggle. A label shows the recording folder, followed by the
 * shortcut summary and a close button. Button enablement is fixed when the dialog is built, and
 * each click checks the action again.
 */
#include "features/features_r32/r32_center_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/features_r32/r32_manager.h"

namespace zelvo::r32 {

R32CenterDialog::R32CenterDialog(QWidget* parent, R32Manager& manager, const std::vector<QPointer<QAction>>& launchers)
    : QDialog(parent) {
    setObjectName(QStringLiteral("r32_center"));
    setWindowTitle(QStringLiteral("Novidades R32"));
    resize(760, 520);
    auto* column = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("ZELVO STREAM PLAYER — RECURSOS R32"));
    heading->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 900; color: #75D8FF;"));
    column->addWidget(heading);

    // The six labels follow the launchers' order; the loop below always builds six buttons
    // whatever the vector holds.
    static const char* const kTexts[] = {"● Gravar canal (R)",        "⏪ Catch-up / Timeshift (C)",
                                         "▦ Multiview 2×2 (Ctrl+M)",  "⚠ Teste de canais (Ctrl+T)",
                                         "↩ Último canal (L)",        "📁 Pasta das gravações"};
    auto* grid = new QGridLayout;
    for (int i = 0; i < 6; ++i) {
        auto* b = new QPushButton(QString::fromUtf8(kTexts[i]));
        b->setObjectName(QStringLiteral("r32_center_button_%1").arg(i));
        b->setMinimumHeight(54);
        // With fewer launchers than six, the missing ones are null. For example, a vector of four
        // gives disabled buttons 4 and 5, each with the tooltip.
        const QPointer<QAction> action = i < static_cast<int>(launchers.size()) ? launchers[static_cast<std::size_t>(i)] : nullptr;
        const bool available = action && action->isEnabled();
        b->setEnabled(available);
        if (!available) b->setToolTip(QStringLiteral("Recurso ainda não disponível nesta versão."));
        // The guarded pointer goes null if the action is deleted. The click then does nothing, as
        // it does if the action was disabled after the dialog opened.
        connect(b, &QPushButton::clicked, this, [action] {
            if (action && action->isEnabled()) action->trigger();
        });
        // Three per row: i = 4 lands at row 1, column 1.
        grid->addWidget(b, i / 3, i % 3);
        buttons.push_back(b);
    }
    column->addLayout(grid);

    auto& settings = manager.settings();
    // Creates a checkbox, adds it to the column and wires its toggles to store. setChecked runs
    // before connect, so the initial state does not trigger a write.
    auto option = [&](const char* name, const char* text, bool checked, std::function<void(bool)> store) {
        auto* box = new QCheckBox(QString::fromUtf8(text));
        box->setObjectName(QLatin1String(name));
        box->setChecked(checked);
        connect(box, &QCheckBox::toggled, this, [store = std::move(store)](bool on) { store(on); });
        column->addWidget(box);
        return box;
    };
    // Makes a callback that writes the boolean under key and flushes at once. The manager is
    // captured by reference.
    auto stored = [&manager](const char* key) {
        return [&manager, key](bool on) {
            manager.settings().set(key, on);
            manager.save();
        };
    };
    epg_auto = option("r32_epg_auto", "Detectar EPG automaticamente pela lista (url-tvg / Xtream)", settings.epg_auto(),
                      stored("epg_auto"));
    resume_last = option("r32_resume_last", "Retomar o último canal ao abrir o app", settings.resume_last_channel(),
                         stored("resume_last_channel"));
    minimize_to_tray = option("r32_minimize_to_tray", "Minimizar para a bandeja do sistema", settings.minimize_to_tray(),
                              stored("minimize_to_tray"));
    hide_broken = option("r32_hide_broken", "Ocultar canais marcados como fora do ar (⚠)", settings.hide_broken(),
                         [&manager](bool on) { manager.set_hide_broken(on); });

    // The folder is read once at construction and is not refreshed while the dialog is open.
    record_dir = new QLabel(QStringLiteral("Gravações em: ") + QString::fromStdString(settings.record_dir()));
    record_dir->setObjectName(QStringLiteral("r32_record_dir"));
    record_dir->setWordWrap(true);
    column->addWidget(record_dir);
    auto* keys = new QLabel(QStringLiteral(
        "<b>Atalhos:</b> PgUp/PgDn ou Ctrl+↑/↓ trocam de canal • digite o número + Enter • L último canal • "
        "R gravar • C catch-up • Ctrl+M multiview • Ctrl+T teste de canais"));
    keys->setStyleSheet(QStringLiteral("color: #9FC7DA;"));
    keys->setWordWrap(true);
    column->addWidget(keys);
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    btn_close = new QPushButton(QStringLiteral("Fechar"));
    btn_close->setObjectName(QStringLiteral("r32_center_close"));
    // Close accepts the dialog; the settings were already stored as each box changed.
    connect(btn_close, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(btn_close);
    column->addLayout(row);
}

}  // namespace zelvo::r32
