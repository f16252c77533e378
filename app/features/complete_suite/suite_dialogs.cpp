/*
 * Builds two dialogs. PlayerPlusDialog sends seeks, pause, the sleep timer and screenshots to
 * CompleteSuiteManager, and sends speed and track choices straight to the host's main player,
 * logging any refusal. Its track lists and diagnostics text are filled when it is built and again
 * by their refresh buttons. CenterDialog lays out one button per entry in rows of three; on click,
 * an entry's opener takes precedence over its window action. Neither keeps state beyond its
 * widgets and the references it was given.
 */
#include "features/complete_suite/suite_dialogs.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/app_log.h"
#include "features/complete_suite/complete_suite_manager.h"
#include "host/playback_host.h"
#include "media/player.h"

namespace zelvo::suite {
namespace {

// Adds a label and a field to the column on one row, the field taking the spare width; the row is
// returned so more widgets can be added.
QHBoxLayout* labelled(QVBoxLayout* column, const QString& label, QWidget* field) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(label));
    row->addWidget(field, 1);
    column->addLayout(row);
    return row;
}

// The blocker stops clear and addItem from firing currentIndexChanged, which would send a track
// change to the player. Each item's data is the track id. When current is not among the ids, the
// first item added stays selected.
void fill_tracks(QComboBox* box, const std::vector<media::Player::Track>& tracks, int current) {
    const QSignalBlocker block(box);
    box->clear();
    for (const auto& t : tracks) box->addItem(QString::fromStdString(t.name), t.id);
    const int at = box->findData(current);
    if (at >= 0) box->setCurrentIndex(at);
}

}  // namespace

PlayerPlusDialog::PlayerPlusDialog(CompleteSuiteManager& suite, host::PlaybackHost& playback, QWidget* parent)
    : QDialog(parent), suite_(suite), playback_(playback) {
    setWindowTitle(QStringLiteral("Player+"));
    resize(760, 600);
    auto* column = new QVBoxLayout(this);
    auto* seeks = new QHBoxLayout;
    // Deltas are in milliseconds: -30000 seeks 30 s back.
    const struct {
        const char* text;
        const char* name;
        qint64 delta;
    } steps[] = {{"↶ 30s", "plus_back30", -30000}, {"↶ 10s", "plus_back10", -10000}, {"10s ↷", "plus_forward10", 10000},
                 {"30s ↷", "plus_forward30", 30000}};
    for (const auto& [text, name, delta] : steps) {
        auto* b = new QPushButton(QString::fromUtf8(text));
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, [this, delta] { suite_.seek(delta); });
        seeks->addWidget(b);
    }
    auto* pause = new QPushButton(QStringLiteral("⏯ Play/Pause"));
    pause->setObjectName(QStringLiteral("plus_pause"));
    connect(pause, &QPushButton::clicked, this, [this] { suite_.toggle_pause(); });
    seeks->addWidget(pause);
    column->addLayout(seeks);

    speed = new QComboBox;
    speed->setObjectName(QStringLiteral("speed"));
    // Two decimals only for 0.75 and 1.25, giving 0.5x, 0.75x, 1.0x and so on; the rate itself
    // rides in the item's data.
    for (double r : {0.5, 0.75, 1.0, 1.25, 1.5, 2.0}) speed->addItem(QString::number(r, 'f', r == 0.75 || r == 1.25 ? 2 : 1) + "x", r);
    // Index 2 is 1.0x. It is set before the handler is connected, so it sends no rate to the
    // player.
    speed->setCurrentIndex(2);
    labelled(column, QStringLiteral("Velocidade:"), speed);
    connect(speed, &QComboBox::currentIndexChanged, this, [this] {
        // Without a main player nothing happens. A refused rate is only logged, and the box keeps
        // the new choice.
        if (auto* p = playback_.main_player(); p && !p->set_rate(static_cast<float>(speed->currentData().toDouble())))
            app_log::info("Player+: velocidade recusada");
    });

    audio = new QComboBox;
    audio->setObjectName(QStringLiteral("audio_tracks"));
    labelled(column, QStringLiteral("Áudio:"), audio);
    connect(audio, &QComboBox::currentIndexChanged, this, [this] {
        // The item data is the track id put there by fill_tracks; a refusal is only logged.
        if (auto* p = playback_.main_player(); p && !p->set_audio_track(audio->currentData().toInt()))
            app_log::info("Player+: faixa de audio recusada");
    });
    subtitles = new QComboBox;
    subtitles->setObjectName(QStringLiteral("subtitle_tracks"));
    labelled(column, QStringLiteral("Legendas:"), subtitles);
    connect(subtitles, &QComboBox::currentIndexChanged, this, [this] {
        if (auto* p = playback_.main_player(); p && !p->set_subtitle_track(subtitles->currentData().toInt()))
            app_log::info("Player+: legenda recusada");
    });

    sleep = new QComboBox;
    sleep->setObjectName(QStringLiteral("sleep_timer"));
    // Item data 0 goes to set_sleep_timer for the off choice; the other items carry their minutes.
    sleep->addItem(QStringLiteral("Desativado"), 0);
    for (int m : {15, 30, 45, 60, 90, 120}) sleep->addItem(QStringLiteral("%1 minutos").arg(m), m);
    labelled(column, QStringLiteral("Sleep timer:"), sleep);
    connect(sleep, &QComboBox::currentIndexChanged, this, [this] { suite_.set_sleep_timer(sleep->currentData().toInt()); });

    auto* tools = new QHBoxLayout;
    auto* refresh = new QPushButton(QStringLiteral("↻ Atualizar faixas"));
    auto* shot = new QPushButton(QStringLiteral("📷 Screenshot"));
    refresh->setObjectName(QStringLiteral("plus_refresh_tracks"));
    shot->setObjectName(QStringLiteral("plus_screenshot"));
    connect(refresh, &QPushButton::clicked, this, &PlayerPlusDialog::refresh_tracks);
    connect(shot, &QPushButton::clicked, this, [this] { suite_.take_screenshot(); });
    tools->addWidget(refresh);
    tools->addWidget(shot);
    tools->addStretch(1);
    column->addLayout(tools);

    diagnostics = new QPlainTextEdit;
    diagnostics->setObjectName(QStringLiteral("plus_diagnostics"));
    diagnostics->setReadOnly(true);
    column->addWidget(diagnostics, 1);
    auto* again = new QPushButton(QStringLiteral("Atualizar diagnóstico"));
    again->setObjectName(QStringLiteral("plus_refresh_diagnostics"));
    connect(again, &QPushButton::clicked, this, &PlayerPlusDialog::refresh_diagnostics);
    column->addWidget(again);
    // Filled once here; later track changes in the player show only after the refresh button.
    refresh_tracks();
    refresh_diagnostics();
}

void PlayerPlusDialog::refresh_tracks() {
    // Without a main player the lists stay as they were.
    auto* p = playback_.main_player();
    if (!p) return;
    try {
        fill_tracks(audio, p->audio_tracks(), p->audio_track());
        fill_tracks(subtitles, p->subtitle_tracks(), p->subtitle_track());
    } catch (...) {
        // A throwing track query leaves the boxes as far as they got; the exception goes no
        // further than here.
        swallowed("Player+ faixas");
    }
}

void PlayerPlusDialog::refresh_diagnostics() { diagnostics->setPlainText(suite_.player_diagnostics()); }

// entries is taken by value, and each button's handler captures its own copy of its entry.
CenterDialog::CenterDialog(QWidget* parent, std::vector<Entry> entries) : QDialog(parent) {
    setWindowTitle(QStringLiteral("ZELVO Complete Center"));
    resize(900, 650);
    auto* column = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("ZELVO STREAM PLAYER — COMPLETE CENTER"));
    heading->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: 900; color: #75D8FF;"));
    column->addWidget(heading);
    auto* grid = new QGridLayout;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto* b = new QPushButton(entries[i].text);
        // Names run center_button_0, center_button_1 and so on, in entry order.
        b->setObjectName(QStringLiteral("center_button_%1").arg(i));
        b->setMinimumHeight(58);
        const Entry entry = entries[i];
        // Enabled when there is an opener, or when the action exists and is enabled at this
        // moment; the state is not updated afterwards.
        b->setEnabled(entry.open || (entry.action && entry.action->isEnabled()));
        connect(b, &QPushButton::clicked, this, [this, entry] {
            // The action is checked again at click time, since the QPointer turns null if the
            // action is deleted.
            if (entry.open) entry.open(this);
            else if (entry.action && entry.action->isEnabled()) entry.action->trigger();
        });
        // Entry i goes to row i / 3, column i % 3: entry 4 lands at row 1, column 1.
        grid->addWidget(b, static_cast<int>(i / 3), static_cast<int>(i % 3));
        buttons.push_back(b);
    }
    column->addLayout(grid);
    auto* note = new QLabel(QStringLiteral(
        "EPG, TMDb, sincronização, Xtream e atualização automática ficam funcionais assim que suas "
        "URLs/credenciais forem configuradas."));
    note->setWordWrap(true);
    column->addWidget(note);
    column->addStretch(1);
}

}  // namespace zelvo::suite
