/*
 * Implements the main player's adjustments window, with four tabs: equalizer, effects and output
 * format, output and sync, and picture. Controls write their values into the settings store and
 * then ask AudioFxFeature to push the new state to the player. Equalizer changes go through
 * apply_live at once; effects changes apply the equalizer at once and the rest of the chain after
 * a single-shot timer; picture changes are saved and applied directly. loading_ is true while the
 * window fills its controls from the settings, so the handlers that check it do not write those
 * values back. ab_held_ marks the A/B comparison, during which equalizer updates are held back.
 */
#include "features/audio_fx/audio_video_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "core/app_log.h"
#include "core/pytext.h"
#include "core/settings_model.h"
#include "core/settings_store.h"
#include "features/audio_fx/audio_fx_feature.h"
#include "features/audio_fx/eq_curve_widget.h"
#include "media/player.h"
#include "ui/playback_logic.h"

namespace zelvo {
namespace {

namespace ae = audio_engine;

// Name shown and stored for a curve that matches no preset; it is also the last item of the
// picture preset list.
const QString kCustom = QStringLiteral("Personalizado");
const QString kPending = QStringLiteral("… Aplicando efeitos...");
const QString kRestart =
    QStringLiteral("… Mudando o formato de saída (o canal reabre por um instante)...");
// Item data of the placeholder row of an empty track list; activating that row sends nothing to
// the player.
constexpr int kNoTrack = INT_MIN;

struct OutputFormat {
    const char* key;
    const char* label;
};
// The order fixes the combo's indexes: reset_spatial selects index 0, the automatic format.
constexpr OutputFormat kFormats[] = {
    {"auto", "Automático / fonte original"},
    {"stereo", "Estéreo"},
    {"dolby_surround", "Dolby Surround (matriz VLC)"},
    {"multichannel", "5.1 / multicanal — preservar a fonte"},
    {"passthrough", "Passthrough HDMI / SPDIF (receiver/soundbar)"},
};

struct PictureSlider {
    const char* key;
    const char* label;
    int low, high, fallback;
    const char* unit;
};
// low and high give the slider range, fallback the value reset_video restores, and unit the suffix
// of the value label. The order matters: save_picture reads slider 0 as brightness through slider
// 4 as hue.
constexpr PictureSlider kPicture[] = {
    {"brightness", "Brilho", 70, 130, 100, "%"},    {"contrast", "Contraste", 70, 130, 100, "%"},
    {"saturation", "Saturação", 70, 140, 100, "%"}, {"gamma", "Gamma", 70, 130, 100, "%"},
    {"hue", "Matiz / Hue", -30, 30, 0, "°"},
};

// Slider units are half dB.
QString half_db_text(int value) {
    // Decimal comma in the label: 3 gives "+1,5 dB", -4 gives "-2,0 dB" and 0 gives "+0,0 dB".
    QString text = QString::number(value / 2.0, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
    return (value >= 0 ? QStringLiteral("+") : QString()) + text + QStringLiteral(" dB");
}

int half_db(double db) {
    // dB to slider steps, ties going to even: 1.25 dB is 2.5 steps and becomes 2, while 1.75 dB
    // becomes 4.
    return static_cast<int>(pytext::round_half_even(db * 2.0));
}

json bands_json(const EqCurveWidget::Values& values) {
    json out = json::array();
    // Each band goes through ae::round1 before it is stored.
    for (double v : values) out.push_back(ae::round1(v));
    return out;
}

QSlider* make_slider(int low, int high, const QString& name) {
    auto* s = new QSlider(Qt::Horizontal);
    s->setRange(low, high);
    s->setObjectName(name);
    return s;
}

QString with_ms(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

// Unknown names, "audio" among them, open the equalizer tab.
int AudioVideoEqualizerDialog::tab_index(const QString& tab) {
    if (tab == QLatin1String("spatial")) return 1;
    if (tab == QLatin1String("output")) return 2;
    if (tab == QLatin1String("image") || tab == QLatin1String("video")) return 3;
    return 0;
}

AudioVideoEqualizerDialog::AudioVideoEqualizerDialog(AudioFxFeature& fx, const QString& initial_tab,
                                                     QWidget* parent)
    : QDialog(parent), fx_(fx) {
    setObjectName(QStringLiteral("AudioVideoEqualizerDialog"));
    // The title is chosen by the translator's language; the other texts are translated by
    // translate_tree at the end.
    setWindowTitle(fx_.translator().language() == QLatin1String("en")
                       ? QStringLiteral("Audio & Picture — Main Player")
                       : QStringLiteral("Áudio & Imagem — Player Principal"));
    resize(980, 720);
    setMinimumSize(760, 600);
    setStyleSheet(QStringLiteral(
        "QDialog{background:#0B1722;color:#EAF7FF;} QLabel,QCheckBox,QGroupBox{color:#EAF7FF;}"
        "QGroupBox{border:1px solid #1E4A66;border-radius:8px;margin-top:14px;padding-top:8px;}"
        "QGroupBox::title{subcontrol-origin:margin;left:10px;color:#27B6F4;}"
        "QPushButton{background:#10283A;color:#EAF7FF;border:1px solid "
        "#27B6F4;border-radius:6px;padding:5px 10px;}"
        "QTabBar::tab:selected{background:#27B6F4;color:#04101A;}"));
    // Single shot: each effects change starts it over, so only the last change in a burst applies
    // the chain.
    fx_timer_.setSingleShot(true);
    connect(&fx_timer_, &QTimer::timeout, this, [this] { effects_timer_fired(); });
    for (const auto& preset : media::Player::equalizer_presets()) {
        // libVLC writes its presets for the raw filter, which takes 12 dB off its input: stored as
        // the user's pre-amplification they are 12 dB lower ("Plano" is 0).
        ae::EqPreset p{ae::vlc_preset_pt(preset.name),
                       ae::round1(preset.preamp - ae::EQ_INPUT_COMPENSATION_DB), preset.bands};
        vlc_presets_.push_back(std::move(p));
    }

    auto* root = new QVBoxLayout(this);
    auto* heading =
        new QLabel(QStringLiteral("🎚  ÁUDIO & IMAGEM — SOMENTE PLAYER PRINCIPAL"));
    heading->setStyleSheet(QStringLiteral("font-size:17px;font-weight:bold;color:#27B6F4;"));
    root->addWidget(heading);
    root->addWidget(new QLabel(
        QStringLiteral("Os ajustes abaixo afetam somente a tela principal. O PiP continua "
                       "isolado e não recebe nenhuma alteração.")));
    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("av_tabs"));
    // The tab order must match tab_index: 0 equalizer, 1 effects, 2 output, 3 picture.
    tabs_->addTab(build_eq_tab(), QStringLiteral("🎚 Equalizador"));
    tabs_->addTab(build_effects_tab(), QStringLiteral("🌐 Efeitos && Surround"));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    // Only the output tab sits in a scroll area, since other features may add cards to it.
    scroll->setWidget(build_output_tab());
    tabs_->addTab(scroll, QStringLiteral("🔈 Saída && Sincronia"));
    tabs_->addTab(build_picture_tab(), QStringLiteral("Ajustes de imagem"));
    root->addWidget(tabs_, 1);
    auto* bottom = new QHBoxLayout;
    auto* reset = new QPushButton(QStringLiteral("↺ Reset geral"));
    reset->setObjectName(QStringLiteral("av_reset_all"));
    connect(reset, &QPushButton::clicked, this, [this] { reset_all(); });
    auto* close = new QPushButton(QStringLiteral("Fechar"));
    close->setObjectName(QStringLiteral("av_close"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(reset);
    bottom->addStretch(1);
    bottom->addWidget(close);
    root->addLayout(bottom);

    // Values are loaded before the first tab is chosen and before translate_tree; loading_ is
    // cleared only after both, so none of their signals writes back.
    load_from_settings();
    tabs_->setCurrentIndex(tab_index(initial_tab));
    fx_.translator().translate_tree(this);
    loading_ = false;
}

AudioVideoEqualizerDialog::~AudioVideoEqualizerDialog() {
    // Closing while A/B is held would leave the equalizer flat; releasing brings back the real
    // curve.
    if (ab_held_) ab_released();
}

// ---- building ----

QWidget* AudioVideoEqualizerDialog::build_eq_tab() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    eq_on_ = new QCheckBox(QStringLiteral("Equalizador ligado"));
    eq_on_->setObjectName(QStringLiteral("eq_enabled"));
    presets_ = new QComboBox;
    presets_->setObjectName(QStringLiteral("eq_presets"));
    presets_->setMinimumWidth(220);
    presets_->setMaxVisibleItems(30);
    save_preset_ = new QPushButton(QStringLiteral("💾 Salvar"));
    save_preset_->setObjectName(QStringLiteral("eq_save"));
    save_preset_->setToolTip(QStringLiteral("Salvar a curva atual como um preset seu"));
    delete_preset_ = new QPushButton(QStringLiteral("🗑"));
    delete_preset_->setObjectName(QStringLiteral("eq_delete"));
    delete_preset_->setToolTip(QStringLiteral("Excluir o preset selecionado (somente os seus)"));
    top->addWidget(eq_on_);
    top->addWidget(new QLabel(QStringLiteral("Preset:")));
    top->addWidget(presets_);
    top->addWidget(save_preset_);
    top->addWidget(delete_preset_);
    top->addStretch(1);
    v->addLayout(top);
    curve_ = new EqCurveWidget;
    v->addWidget(curve_, 1);
    v->addWidget(
        new QLabel(QStringLiteral("Arraste os pontos • roda do mouse = ±0,5 dB • duplo clique zera "
                                  "a banda • linha laranja tracejada = "
                                  "som final (com tom, perfil e realce de diálogo)")));
    auto* tones = new QHBoxLayout;
    const char* tone_titles[] = {"Graves", "Voz / médios", "Agudos"};
    const char* tone_names[] = {"tone_bass", "tone_mid", "tone_treble"};
    for (int i = 0; i < 3; ++i) {
        auto* box = new QGroupBox(QString::fromUtf8(tone_titles[i]));
        auto* bl = new QHBoxLayout(box);
        // Tone sliders count half dB, so -24..24 is -12..+12 dB.
        tone_[i] = make_slider(-24, 24, QLatin1String(tone_names[i]));
        tone_label_[i] = new QLabel;
        tone_label_[i]->setObjectName(QLatin1String(tone_names[i]) + QStringLiteral("_label"));
        bl->addWidget(tone_[i], 1);
        bl->addWidget(tone_label_[i]);
        tones->addWidget(box);
    }
    v->addLayout(tones);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Pré-amplificação:")));
    // -40..40 half dB, so the preamplification spans -20..+20 dB.
    preamp_ = make_slider(-40, 40, QStringLiteral("eq_preamp"));
    preamp_label_ = new QLabel;
    auto_preamp_ = new QCheckBox(QStringLiteral("Evitar distorção"));
    auto_preamp_->setObjectName(QStringLiteral("eq_auto_preamp"));
    auto_preamp_->setToolTip(
        QStringLiteral("Reduz a pré-amplificação automaticamente quando a curva tem reforços, para "
                       "o som não estourar."));
    ab_ = new QPushButton(QStringLiteral("A/B  Segure para ouvir sem EQ"));
    ab_->setObjectName(QStringLiteral("eq_ab"));
    ab_->setToolTip(
        QStringLiteral("Enquanto o botão estiver pressionado, o som toca sem equalizador."));
    auto* zero = new QPushButton(QStringLiteral("↺ Zerar"));
    zero->setObjectName(QStringLiteral("eq_reset"));
    bottom->addWidget(preamp_, 1);
    bottom->addWidget(preamp_label_);
    bottom->addWidget(auto_preamp_);
    bottom->addWidget(ab_);
    bottom->addWidget(zero);
    v->addLayout(bottom);

    // s refers to the store owned by the channel source; the lambdas below capture that reference
    // and write through it.
    auto& s = fx_.settings();
    connect(eq_on_, &QCheckBox::toggled, this, [this, &s](bool on) {
        if (loading_) return;
        s.set("main_eq_enabled", on);
        apply_live();
    });
    // activated fires only on a user choice, not on setCurrentIndex, so fill_presets and
    // curve_edited can select items without applying a preset.
    connect(presets_, &QComboBox::activated, this, [this](int index) { preset_chosen(index); });
    connect(save_preset_, &QPushButton::clicked, this, [this] { save_user_preset(); });
    connect(delete_preset_, &QPushButton::clicked, this, [this] { delete_user_preset(); });
    connect(curve_, &EqCurveWidget::changed, this, [this] { curve_edited(); });
    const char* tone_keys[] = {"main_tone_bass", "main_tone_mid", "main_tone_treble"};
    for (int i = 0; i < 3; ++i)
        connect(tone_[i], &QSlider::valueChanged, this, [this, &s, key = tone_keys[i]](int value) {
            refresh_labels();
            if (loading_) return;
            s.set(key, value / 2.0);
            apply_live();
        });
    connect(preamp_, &QSlider::valueChanged, this, [this, &s](int value) {
        refresh_labels();
        if (loading_) return;
        s.set("main_eq_preamp", value / 2.0);
        apply_live();
    });
    connect(auto_preamp_, &QCheckBox::toggled, this, [this, &s](bool on) {
        if (loading_) return;
        s.set("main_eq_auto_preamp", on);
        apply_live();
    });
    // Pressed and released make a hold-to-compare button: flat while it is down, the real curve
    // after.
    connect(ab_, &QPushButton::pressed, this, [this] { ab_pressed(); });
    connect(ab_, &QPushButton::released, this, [this] { ab_released(); });
    connect(zero, &QPushButton::clicked, this, [this] { reset_audio(); });
    return page;
}

QWidget* AudioVideoEqualizerDialog::build_effects_tab() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* profiles = new QGroupBox(QStringLiteral("Perfil de som"));
    auto* grid = new QGridLayout(profiles);
    int n = 0;
    for (const auto& p : ae::SPATIAL_PROFILES) {
        auto* b = new QPushButton(QString::fromUtf8(p.label));
        b->setObjectName(QStringLiteral("profile_") + QLatin1String(p.key));
        b->setMinimumHeight(38);
        b->setToolTip(QString::fromUtf8(p.description));
        connect(b, &QPushButton::clicked, this,
                [this, key = QString::fromLatin1(p.key)] { profile_clicked(key); });
        // Four buttons per row: the n-th profile goes to row n/4, column n%4.
        grid->addWidget(b, n / 4, n % 4);
        profile_buttons_.push_back(b);
        ++n;
    }
    profile_text_ = new QLabel;
    profile_text_->setWordWrap(true);
    // The description spans the row after the last button: 6 profiles fill rows 0 and 1, and
    // (6+3)/4 puts it on row 2; 8 profiles also give row 2.
    grid->addWidget(profile_text_, (n + 3) / 4, 0, 1, 4);
    v->addWidget(profiles);

    auto* effects = new QGroupBox(QStringLiteral("Efeitos"));
    auto* form = new QGridLayout(effects);
    dialog_level_ = new QComboBox;
    dialog_level_->setObjectName(QStringLiteral("fx_dialog"));
    normvol_ = new QComboBox;
    normvol_->setObjectName(QStringLiteral("fx_normvol"));
    // Both combos list the same levels; their indexes, read back within 0..3, are what gets
    // stored.
    for (const auto& level : ae::DIALOG_LEVELS) {
        dialog_level_->addItem(QString::fromUtf8(level.name));
        normvol_->addItem(QString::fromUtf8(level.name));
    }
    dialog_level_->setToolTip(
        QStringLiteral("Deixa as falas mais claras e reduz explosões/música alta (compressor + "
                       "presença de voz)."));
    normvol_->setToolTip(
        QStringLiteral("Evita diferenças de volume entre canais e comerciais muito altos."));
    width_ = make_slider(0, 100, QStringLiteral("fx_width"));
    width_->setToolTip(QStringLiteral("Abre o palco sonoro (0 = original)."));
    width_label_ = new QLabel;
    mono_ = new QCheckBox(QStringLiteral("Mono (junta esquerda e direita — útil com um fone só)"));
    mono_->setObjectName(QStringLiteral("fx_mono"));
    form->addWidget(new QLabel(QStringLiteral("Realce de diálogo:")), 0, 0);
    form->addWidget(dialog_level_, 0, 1);
    form->addWidget(new QLabel(QStringLiteral("Nivelar volume:")), 1, 0);
    form->addWidget(normvol_, 1, 1);
    form->addWidget(new QLabel(QStringLiteral("Largura estéreo:")), 2, 0);
    form->addWidget(width_, 2, 1);
    form->addWidget(width_label_, 2, 2);
    form->addWidget(mono_, 3, 0, 1, 3);
    v->addWidget(effects);

    auto* output = new QGroupBox(QStringLiteral("Formato de saída"));
    auto* ov = new QVBoxLayout(output);
    format_ = new QComboBox;
    format_->setObjectName(QStringLiteral("fx_format"));
    for (const auto& f : kFormats)
        format_->addItem(QString::fromUtf8(f.label), QString::fromLatin1(f.key));
    windows_spatial_ = new QCheckBox(QStringLiteral(
        "Deixar o áudio espacial do Windows processar (Windows Sonic / Dolby Atmos instalado)"));
    windows_spatial_->setObjectName(QStringLiteral("fx_windows_spatial"));
    ov->addWidget(format_);
    ov->addWidget(windows_spatial_);
    v->addWidget(output);
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("fx_status"));
    status_->setWordWrap(true);
    v->addWidget(status_);
    v->addStretch(1);

    // Every effect control leads to effects_changed, which writes them all at once and schedules
    // the apply.
    connect(dialog_level_, &QComboBox::currentIndexChanged, this, [this] { effects_changed(); });
    connect(normvol_, &QComboBox::currentIndexChanged, this, [this] { effects_changed(); });
    connect(width_, &QSlider::valueChanged, this, [this](int value) {
        width_label_->setText(QStringLiteral("%1%").arg(value));
        effects_changed();
    });
    connect(mono_, &QCheckBox::toggled, this, [this] { effects_changed(); });
    connect(format_, &QComboBox::currentIndexChanged, this, [this] { effects_changed(); });
    connect(windows_spatial_, &QCheckBox::toggled, this, [this] { effects_changed(); });
    return page;
}

QWidget* AudioVideoEqualizerDialog::build_output_tab() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto& s = fx_.settings();

    auto* out = new QGroupBox(QStringLiteral("Saída de som"));
    auto* oh = new QHBoxLayout(out);
    devices_ = new QComboBox;
    devices_->setObjectName(QStringLiteral("out_devices"));
    auto* refresh_devices = new QPushButton(QStringLiteral("↻"));
    refresh_devices->setObjectName(QStringLiteral("out_devices_refresh"));
    refresh_devices->setToolTip(QStringLiteral("Atualizar a lista de dispositivos"));
    oh->addWidget(devices_, 1);
    oh->addWidget(refresh_devices);
    v->addWidget(out);
    connect(refresh_devices, &QPushButton::clicked, this, [this] { fill_devices(); });
    // activated comes only from the user, so refilling the combo in fill_devices stores nothing.
    // An empty id is the first item, the system default.
    connect(devices_, &QComboBox::activated, this, [this, &s](int index) {
        const std::string id = devices_->itemData(index).toString().toStdString();
        s.set("main_audio_device", id);
        // The choice is stored even when the player refuses it or none exists; apply_extras sets
        // the device again at the next play.
        if (auto* p = fx_.player(); p && !p->set_audio_device(id))
            app_log::warning("Saida de audio ainda indisponivel");
        app_log::info("Saida de audio: " + (id.empty() ? std::string("padrao") : id));
    });

    // Cards of other features (Bluetooth, network speakers), when installed.
    for (const auto& card : fx_.output_cards())
        if (QWidget* w = card(page)) v->addWidget(w);

    auto* track_box = new QGroupBox(QStringLiteral("Faixa de áudio (idioma)"));
    auto* th = new QHBoxLayout(track_box);
    tracks_ = new QComboBox;
    tracks_->setObjectName(QStringLiteral("out_tracks"));
    auto* refresh_tracks = new QPushButton(QStringLiteral("↻"));
    refresh_tracks->setObjectName(QStringLiteral("out_tracks_refresh"));
    th->addWidget(tracks_, 1);
    th->addWidget(refresh_tracks);
    v->addWidget(track_box);
    connect(refresh_tracks, &QPushButton::clicked, this, [this] { fill_tracks(); });
    connect(tracks_, &QComboBox::activated, this, [this](int index) {
        const int id = tracks_->itemData(index).toInt();
        // The placeholder row of an empty track list sends nothing.
        if (id == kNoTrack) return;
        if (auto* p = fx_.player(); p && !p->set_audio_track(id))
            app_log::warning("Faixa de audio recusada pelo VLC");
    });

    auto* sync_box = new QGroupBox(QStringLiteral("Sincronia do som com a imagem"));
    auto* sv = new QVBoxLayout(sync_box);
    auto* sh = new QHBoxLayout;
    // The slider is in ms, -3000..3000, with 50 per arrow step and 250 per page.
    sync_ = make_slider(-3000, 3000, QStringLiteral("sync_slider"));
    sync_->setSingleStep(50);
    sync_->setPageStep(250);
    sync_label_ = new QLabel;
    sync_label_->setObjectName(QStringLiteral("sync_label"));
    sh->addWidget(sync_, 1);
    sh->addWidget(sync_label_);
    sv->addLayout(sh);
    auto* buttons = new QHBoxLayout;
    const std::pair<const char*, int> steps[] = {
        {"−250 ms", -250}, {"−50 ms", -50}, {"0", 0}, {"+50 ms", 50}, {"+250 ms", 250}};
    const char* step_names[] = {"sync_m250", "sync_m50", "sync_zero", "sync_p50", "sync_p250"};
    for (int i = 0; i < 5; ++i) {
        auto* b = new QPushButton(with_ms(steps[i].first));
        b->setObjectName(QLatin1String(step_names[i]));
        const int delta = steps[i].second;
        // The 0 button resets; the others add to the current value, and QSlider clamps it, so 2900
        // + 250 stops at 3000.
        connect(b, &QPushButton::clicked, this,
                [this, delta] { sync_->setValue(delta == 0 ? 0 : sync_->value() + delta); });
        buttons->addWidget(b);
    }
    sv->addLayout(buttons);
    per_channel_ = new QCheckBox(QStringLiteral("Lembrar o ajuste para cada canal"));
    per_channel_->setObjectName(QStringLiteral("sync_per_channel"));
    sv->addWidget(per_channel_);
    sv->addWidget(new QLabel(QStringLiteral(
        "Som atrasado em relação à boca? Use valores negativos. Som adiantado? Positivos.")));
    v->addWidget(sync_box);
    connect(sync_, &QSlider::valueChanged, this, [this](int value) { sync_changed(value); });
    // Toggling the per-channel box writes the current value again into the chosen place.
    connect(per_channel_, &QCheckBox::toggled, this, [this] { sync_changed(sync_->value()); });

    auto* mix = new QGroupBox(QStringLiteral("Canais e volume"));
    auto* mg = new QGridLayout(mix);
    channels_ = new QComboBox;
    channels_->setObjectName(QStringLiteral("out_channels"));
    const char* modes[] = {"Estéreo (normal)", "Estéreo invertido", "Somente esquerdo",
                           "Somente direito"};
    // Item data is the mode number 1..4 stored as main_audio_channel; load_from_settings finds the
    // item by that data.
    for (int i = 0; i < 4; ++i) channels_->addItem(QString::fromUtf8(modes[i]), i + 1);
    gain_ = make_slider(0, 100, QStringLiteral("out_gain"));
    gain_->setToolTip(
        QStringLiteral("Aumenta o volume acima de 100% (até 200%) para canais com som baixo."));
    gain_label_ = new QLabel;
    mg->addWidget(new QLabel(QStringLiteral("Canais:")), 0, 0);
    mg->addWidget(channels_, 0, 1, 1, 2);
    mg->addWidget(new QLabel(QStringLiteral("Ganho extra:")), 1, 0);
    mg->addWidget(gain_, 1, 1);
    mg->addWidget(gain_label_, 1, 2);
    v->addWidget(mix);
    v->addStretch(1);
    connect(channels_, &QComboBox::currentIndexChanged, this, [this, &s] {
        if (loading_) return;
        const int mode = channels_->currentData().toInt();
        s.set("main_audio_channel", mode);
        if (auto* p = fx_.player(); p && !p->set_audio_channel(mode))
            app_log::warning("Modo de canais recusado pelo VLC");
    });
    connect(gain_, &QSlider::valueChanged, this, [this, &s](int gain) {
        // The label shows the extra gain and the resulting maximum: 40 gives "+40% (máx. 140%)".
        gain_label_->setText(QStringLiteral("+%1% (máx. %2%)").arg(gain).arg(100 + gain));
        if (loading_) return;
        s.set("main_volume_gain", gain);
        // Only the volume is applied again, since apply_volume folds the gain into it.
        fx_.apply_volume();
    });
    return page;
}

QWidget* AudioVideoEqualizerDialog::build_picture_tab() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    picture_on_ = new QCheckBox(QStringLiteral("Ajustes de imagem ligados"));
    picture_on_->setObjectName(QStringLiteral("pic_enabled"));
    picture_presets_ = new QComboBox;
    picture_presets_->setObjectName(QStringLiteral("pic_presets"));
    for (const auto& p : ae::VIDEO_PRESETS) picture_presets_->addItem(QString::fromUtf8(p.name));
    // The custom entry is appended last; picture_user_changed and load_from_settings rely on it
    // being the last index.
    picture_presets_->addItem(kCustom);
    top->addWidget(picture_on_);
    top->addWidget(new QLabel(QStringLiteral("Preset:")));
    top->addWidget(picture_presets_);
    top->addStretch(1);
    v->addLayout(top);
    auto* box = new QGroupBox(QStringLiteral("Imagem do player principal"));
    auto* grid = new QGridLayout(box);
    for (int i = 0; i < 5; ++i) {
        const auto& d = kPicture[i];
        picture_[i] = make_slider(d.low, d.high, QStringLiteral("pic_") + QLatin1String(d.key));
        picture_label_[i] = new QLabel;
        grid->addWidget(new QLabel(QString::fromUtf8(d.label)), i, 0);
        grid->addWidget(picture_[i], i, 1);
        grid->addWidget(picture_label_[i], i, 2);
        connect(picture_[i], &QSlider::valueChanged, this, [this, i](int value) {
            picture_label_[i]->setText(QString::number(value) +
                                       QString::fromUtf8(kPicture[i].unit));
            // Every slider move updates its label, including moves made by picture_preset and
            // reset_video under loading_; picture_user_changed ignores those.
            picture_user_changed();
        });
    }
    v->addWidget(box);
    auto* row = new QHBoxLayout;
    for (std::size_t i = 0; i < ae::VIDEO_PRESETS.size(); ++i) {
        const QString name = QString::fromUtf8(ae::VIDEO_PRESETS[i].name);
        auto* b = new QPushButton(name);
        b->setObjectName(QStringLiteral("pic_preset_%1").arg(i));
        // Preset buttons repeat the combo's choices; both go through picture_preset by name.
        connect(b, &QPushButton::clicked, this, [this, name] { picture_preset(name); });
        row->addWidget(b);
    }
    auto* reset = new QPushButton(QStringLiteral("↺ Reset imagem"));
    reset->setObjectName(QStringLiteral("pic_reset"));
    connect(reset, &QPushButton::clicked, this, [this] { reset_video(); });
    row->addWidget(reset);
    row->addStretch(1);
    v->addLayout(row);
    v->addStretch(1);
    connect(picture_on_, &QCheckBox::toggled, this, [this] { picture_user_changed(); });
    connect(picture_presets_, &QComboBox::activated, this, [this](int index) {
        const QString name = picture_presets_->itemText(index);
        // Choosing the custom entry changes nothing.
        if (name != kCustom) picture_preset(name);
    });
    return page;
}

// ---- loading ----

void AudioVideoEqualizerDialog::load_from_settings() {
    // The previous flag is kept and restored, so a call made while already loading does not clear
    // it early.
    const bool was = loading_;
    loading_ = true;
    const json& map = fx_.settings().map();
    eq_on_->setChecked(ae::flag_or(map, "main_eq_enabled", false));
    const auto it = map.find("main_eq_bands");
    // Missing bands reach bands_of as a null json.
    const ae::Bands bands = ae::bands_of(it != map.end() ? *it : json());
    curve_->set_values(bands);
    curve_->setEnabledLook(eq_on_->isChecked());
    preamp_->setValue(half_db(ae::number_or(map, "main_eq_preamp", 0)));
    // Auto preamp is on when it was never stored.
    auto_preamp_->setChecked(ae::flag_or(map, "main_eq_auto_preamp", true));
    const char* tone_keys[] = {"main_tone_bass", "main_tone_mid", "main_tone_treble"};
    for (int i = 0; i < 3; ++i) tone_[i]->setValue(half_db(ae::number_or(map, tone_keys[i], 0)));
    // An empty name makes fill_presets select the stored preset name.
    fill_presets(QString());
    highlight_profile();
    dialog_level_->setCurrentIndex(ae::int_or(map, "main_fx_dialog", 0, 0, 3));
    normvol_->setCurrentIndex(ae::int_or(map, "main_fx_normvol", 0, 0, 3));
    width_->setValue(ae::int_or(map, "main_fx_width", 0, 0, 100));
    width_label_->setText(QStringLiteral("%1%").arg(width_->value()));
    mono_->setChecked(ae::flag_or(map, "main_fx_mono", false));
    // An unknown stored format selects index 0, the automatic one, instead of no item.
    format_->setCurrentIndex(
        std::max(0, format_->findData(QString::fromStdString(ae::output_mode(map)))));
    windows_spatial_->setChecked(ae::flag_or(map, "main_windows_spatial_compat", false));
    per_channel_->setChecked(ae::flag_or(map, "main_audio_delay_per_channel", true));
    // The delay for the current address is clamped to the slider's range before it is shown.
    sync_->setValue(std::clamp(ae::delay_for(map, fx_.current_url()), -3000, 3000));
    // Called by hand because setValue emits nothing when the value does not change, which would
    // leave the label empty; loading_ keeps it from writing.
    sync_changed(sync_->value());
    // Read with the full int range, so a stored mode outside 1..4 finds no item and the combo
    // shows index 0.
    const int channel = ae::int_or(map, "main_audio_channel", 1, INT_MIN, INT_MAX);
    channels_->setCurrentIndex(std::max(0, channels_->findData(channel)));
    gain_->setValue(ae::int_or(map, "main_volume_gain", 0, 0, 100));
    gain_label_->setText(
        QStringLiteral("+%1% (máx. %2%)").arg(gain_->value()).arg(100 + gain_->value()));
    // Device and track lists are filled from the player as it is now; the ↻ buttons refill them
    // later.
    fill_devices();
    fill_tracks();
    // Picture.
    picture_on_->setChecked(settings_model::main_video_adjust_enabled(map));
    const auto adjust = settings_model::main_video_adjust(map);
    const double values[] = {adjust.brightness, adjust.contrast, adjust.saturation, adjust.gamma,
                             adjust.hue};
    for (int i = 0; i < 5; ++i) {
        // Stored values may be fractional; they are rounded half to even to fit the integer
        // sliders.
        picture_[i]->setValue(static_cast<int>(pytext::round_half_even(values[i])));
        picture_label_[i]->setText(QString::number(picture_[i]->value()) +
                                   QString::fromUtf8(kPicture[i].unit));
    }
    const int preset =
        picture_presets_->findText(QString::fromStdString(settings_model::main_video_preset(map)));
    // A stored preset name that is not in the list selects the last entry, the custom one.
    picture_presets_->setCurrentIndex(preset >= 0 ? preset : picture_presets_->count() - 1);
    refresh_labels();
    // The status line starts with the effects active now.
    set_status(QStringLiteral("ok"), fx_.active_effects_text());
    loading_ = was;
}

// ---- equalizer ----

void AudioVideoEqualizerDialog::fill_presets(const QString& wanted_name) {
    const json& map = fx_.settings().map();
    // An empty argument means the stored preset name, or the custom name when none is stored.
    const QString wanted =
        wanted_name.isEmpty()
            ? QString::fromStdString(ae::text_or(map, "main_eq_preset", "Personalizado"))
            : wanted_name;
    // Blocked so clearing and refilling emit no index signals.
    QSignalBlocker block(presets_);
    presets_->clear();
    // Selectable presets carry a two-string list {source, name} as data; the custom item and the
    // separators carry none, which is how preset_chosen ignores them.
    presets_->addItem(kCustom, QStringList{});
    presets_->insertSeparator(presets_->count());
    for (const auto& p : ae::AUDIO_PRESETS())
        presets_->addItem(QStringLiteral("ZELVO • ") + QString::fromStdString(p.name),
                          QStringList{QStringLiteral("maker"), QString::fromStdString(p.name)});
    if (!vlc_presets_.empty()) {
        presets_->insertSeparator(presets_->count());
        for (const auto& p : vlc_presets_)
            presets_->addItem(QString::fromStdString(p.name),
                              QStringList{QStringLiteral("vlc"), QString::fromStdString(p.name)});
    }
    const auto users = map.find("main_user_eq_presets");
    if (users != map.end() && users->is_object() && !users->empty()) {
        std::vector<std::string> names;
        for (auto u = users->begin(); u != users->end(); ++u) names.push_back(u.key());
        // User presets are listed in sorted name order.
        std::sort(names.begin(), names.end());
        presets_->insertSeparator(presets_->count());
        for (const auto& name : names)
            presets_->addItem(QStringLiteral("★ ") + QString::fromStdString(name),
                              QStringList{QStringLiteral("user"), QString::fromStdString(name)});
    }
    int index = 0;
    for (int i = 0; i < presets_->count(); ++i) {
        const QStringList data = presets_->itemData(i).toStringList();
        // A match is by shown text, or by stored name for maker and user presets, whose text has a
        // prefix; VLC presets match only by text. The first match wins, so a maker preset hides a
        // user preset of the same name, and no match selects the custom item.
        if (presets_->itemText(i) == wanted ||
            (data.size() == 2 && data[0] != QLatin1String("vlc") && data[1] == wanted)) {
            index = i;
            break;
        }
    }
    presets_->setCurrentIndex(index);
    const QStringList data = presets_->itemData(index).toStringList();
    // Only user presets can be deleted.
    delete_preset_->setEnabled(data.size() == 2 && data[0] == QLatin1String("user"));
}

void AudioVideoEqualizerDialog::preset_chosen(int index) {
    const QStringList data = presets_->itemData(index).toStringList();
    if (data.size() != 2) return;  // "Personalizado"
    auto& s = fx_.settings();
    std::optional<ae::EqPreset> preset;
    const std::string name = data[1].toStdString();
    if (data[0] == QLatin1String("maker")) {
        // There is no break, so the last preset with the name wins.
        for (const auto& p : ae::AUDIO_PRESETS())
            if (p.name == name) preset = p;
    } else if (data[0] == QLatin1String("vlc")) {
        for (const auto& p : vlc_presets_)
            if (p.name == name) preset = p;
    } else {
        const auto users = s.map().find("main_user_eq_presets");
        // ae::user_preset builds the preset from its stored json.
        if (users != s.map().end() && users->is_object() && users->contains(name))
            preset = ae::user_preset(name, (*users)[name]);
    }
    delete_preset_->setEnabled(data[0] == QLatin1String("user"));
    // A name that no longer exists leaves the controls and the settings unchanged.
    if (!preset) return;
    {
        const bool was = loading_;
        // Under loading_ the checkbox and preamp handlers skip their own writes; the settings are
        // written once below.
        loading_ = true;
        eq_on_->setChecked(true);
        curve_->set_values(preset->bands);
        preamp_->setValue(half_db(preset->preamp));
        loading_ = was;
    }
    s.set("main_eq_enabled", true);
    s.set("main_eq_bands", bands_json(curve_->values()));
    // The preamp is stored from the slider, so it is rounded to half dB: a preset preamp of -3.3
    // becomes slider -7 and is stored as -3.5.
    s.set("main_eq_preamp", preamp_->value() / 2.0);
    s.set("main_eq_preset", preset->name);
    apply_live();
    app_log::info("Preset de EQ aplicado: " + preset->name);
}

void AudioVideoEqualizerDialog::save_user_preset() {
    bool ok = false;
    const QString typed =
        QInputDialog::getText(this, QStringLiteral("Salvar preset"),
                              QStringLiteral("Nome do preset:"), QLineEdit::Normal, QString(), &ok);
    // ae::preset_name prepares the typed name; a cancelled dialog or an empty result saves
    // nothing.
    const std::string name = ae::preset_name(typed.toStdString());
    if (!ok || name.empty()) return;
    auto& s = fx_.settings();
    json users = s.value("main_user_eq_presets", json::object());
    if (!users.is_object()) users = json::object();
    // Saving under an existing name replaces that preset.
    users[name] = {{"preamp", preamp_->value() / 2.0}, {"bands", bands_json(curve_->values())}};
    s.set("main_user_eq_presets", users);
    s.set("main_eq_preset", name);
    // Flushed at once rather than left to the store's delayed write.
    s.flush();
    // The refill selects the new preset by its name.
    fill_presets(QString::fromStdString(name));
}

void AudioVideoEqualizerDialog::delete_user_preset() {
    const QStringList data = presets_->currentData().toStringList();
    if (data.size() != 2 || data[0] != QLatin1String("user")) return;
    if (QMessageBox::question(this, QStringLiteral("Excluir preset"),
                              QStringLiteral("Excluir o preset \"%1\"?").arg(data[1])) !=
        QMessageBox::Yes)
        return;
    auto& s = fx_.settings();
    json users = s.value("main_user_eq_presets", json::object());
    if (users.is_object()) users.erase(data[1].toStdString());
    s.set("main_user_eq_presets", users);
    s.set("main_eq_preset", "Personalizado");
    s.flush();
    // The custom item is selected after the deletion.
    fill_presets(kCustom);
}

void AudioVideoEqualizerDialog::curve_edited() {
    if (loading_) return;
    auto& s = fx_.settings();
    if (!eq_on_->isChecked()) {
        // The blocker stops the checkbox handler, which would write and apply a second time; the
        // flag is written here instead.
        QSignalBlocker block(eq_on_);
        eq_on_->setChecked(true);
        s.set("main_eq_enabled", true);
    }
    s.set("main_eq_bands", bands_json(curve_->values()));
    {
        QSignalBlocker block(presets_);
        // Any hand edit turns the curve into the custom one; index 0 is the custom item.
        presets_->setCurrentIndex(0);
    }
    s.set("main_eq_preset", "Personalizado");
    delete_preset_->setEnabled(false);
    apply_live();
}

void AudioVideoEqualizerDialog::apply_live() {
    refresh_labels();
    // While A/B is held the player keeps the flat curve; ab_released applies whatever the settings
    // hold by then.
    if (!ab_held_) fx_.apply_equalizer();
    // The settings store writes 400 ms after the last change.
}

void AudioVideoEqualizerDialog::refresh_labels() {
    // Each widget is checked before use, so the call works whichever tabs are built.
    for (int i = 0; i < 3; ++i)
        if (tone_label_[i]) tone_label_[i]->setText(half_db_text(tone_[i]->value()));
    if (preamp_label_) preamp_label_->setText(half_db_text(preamp_->value()));
    if (!curve_) return;
    curve_->setEnabledLook(eq_on_->isChecked());
    const ae::EqResult eq = ae::compute_eq(fx_.settings().map());
    // The dashed total curve appears only when the computed equalizer is active.
    curve_->set_total(eq.active ? std::optional<EqCurveWidget::Values>(eq.bands) : std::nullopt);
    if (profile_text_) highlight_profile();
}

void AudioVideoEqualizerDialog::ab_pressed() {
    ab_held_ = true;
    ab_->setText(QStringLiteral("A/B  Ouvindo SEM equalizador"));
    // The flag is set before flattening, so apply_live calls during the hold do not bring the
    // curve back.
    fx_.flatten_equalizer();
}

void AudioVideoEqualizerDialog::ab_released() {
    // Guarded because hide, deactivation and the destructor may all call it; only the first call
    // applies the curve.
    if (!ab_held_) return;
    ab_held_ = false;
    ab_->setText(QStringLiteral("A/B  Segure para ouvir sem EQ"));
    fx_.apply_equalizer();
}

void AudioVideoEqualizerDialog::hideEvent(QHideEvent* event) {
    // A button held while the window goes never sees its release: the real curve returns here.
    ab_released();
    QDialog::hideEvent(event);
}

void AudioVideoEqualizerDialog::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && ab_held_) {
        // Deactivation can take the mouse release elsewhere, so the button is put up by hand and
        // the curve restored.
        if (ab_->isDown()) ab_->setDown(false);
        ab_released();
    }
    QDialog::changeEvent(event);
}

void AudioVideoEqualizerDialog::reset_audio() {
    auto& s = fx_.settings();
    {
        const bool was = loading_;
        loading_ = true;
        eq_on_->setChecked(false);
        curve_->set_values(EqCurveWidget::Values{});
        preamp_->setValue(0);
        // loading_ keeps the slider handlers quiet; the settings are written below as plain zeros.
        for (auto* t : tone_) t->setValue(0);
        loading_ = was;
    }
    s.set("main_eq_enabled", false);
    s.set("main_eq_bands", bands_json(EqCurveWidget::Values{}));
    s.set("main_eq_preamp", 0);
    s.set("main_eq_preset", "Personalizado");
    for (const char* key : {"main_tone_bass", "main_tone_mid", "main_tone_treble"}) s.set(key, 0);
    // The preset list is rebuilt with the custom item selected, then apply_live pushes the flat
    // state.
    fill_presets(kCustom);
    apply_live();
}

// ---- effects ----

void AudioVideoEqualizerDialog::highlight_profile() {
    const std::string key = ae::text_or(fx_.settings().map(), "main_spatial_mode", "off");
    const ae::SpatialProfile* profile = ae::find_profile(key);
    // An unknown stored key is shown as the off profile.
    if (!profile) profile = ae::find_profile("off");
    for (auto* b : profile_buttons_) {
        const bool on = b->objectName() == QStringLiteral("profile_") + QLatin1String(profile->key);
        // Matched by object name, which build_effects_tab sets to "profile_" plus the key.
        b->setProperty("selected", on);
        b->setStyleSheet(on ? QStringLiteral("background:#1673B8;border:2px solid #8EF2FF;")
                            : QString());
    }
    profile_text_->setText(
        QStringLiteral("<b>%1:</b> %2")
            .arg(QString::fromUtf8(profile->label), QString::fromUtf8(profile->description)));
}

void AudioVideoEqualizerDialog::profile_clicked(const QString& key) {
    // The key is stored before effects_changed, which applies the equalizer with the new profile.
    fx_.settings().set("main_spatial_mode", key.toStdString());
    highlight_profile();
    effects_changed();
}

void AudioVideoEqualizerDialog::effects_changed() {
    if (loading_) return;
    auto& s = fx_.settings();
    // Read before the writes below, so a change of format or of the system spatial option can be
    // detected.
    const std::string old_mode = ae::output_mode(s.map());
    const bool old_compat = ae::flag_or(s.map(), "main_windows_spatial_compat", false);
    s.set("main_fx_dialog", dialog_level_->currentIndex());
    s.set("main_fx_normvol", normvol_->currentIndex());
    s.set("main_fx_width", width_->value());
    s.set("main_fx_mono", mono_->isChecked());
    const std::string mode = format_->currentData().toString().toStdString();
    s.set("main_audio_output_mode", mode);
    s.set("main_windows_spatial_compat", windows_spatial_->isChecked());
    // restart_pending_ stays set until the timer fires, so a later plain change within the delay
    // still restarts.
    if (mode != old_mode || windows_spatial_->isChecked() != old_compat) restart_pending_ = true;
    refresh_labels();
    // Profile and dialogue enhancement change the equalizer at once.
    fx_.apply_equalizer();
    if (restart_pending_)
        set_status(QStringLiteral("restart"), kRestart);
    else
        set_status(QStringLiteral("pending"), kPending);
    // A restart waits 900 ms and other changes 250 ms; start() on a running timer starts it over,
    // so a burst gives one apply.
    fx_timer_.start(restart_pending_ ? 900 : 250);
}

void AudioVideoEqualizerDialog::effects_timer_fired() {
    auto& s = fx_.settings();
    // Pending settings are flushed before the apply.
    s.flush();
    try {
        bool ok = false;
        QString detail;
        if (restart_pending_) {
            // Cleared before the restart, so a throwing restart is not repeated.
            restart_pending_ = false;
            const auto outcome = fx_.apply_profile_now();
            ok = outcome.ok;
            detail = outcome.message;
        } else {
            ok = fx_.apply_fx();
            if (!ok) detail = QStringLiteral("o VLC não aceitou os efeitos nesta saída de áudio.");
        }
        if (ok)
            set_status(QStringLiteral("ok"), fx_.active_effects_text());
        else
            set_status(QStringLiteral("error"),
                       QStringLiteral("✖ Não foi possível aplicar: ") + detail);
    } catch (const std::exception& e) {
        // A throw from the apply or from the status text ends here as an error status.
        set_status(QStringLiteral("error"), QStringLiteral("✖ Não foi possível aplicar: ") +
                                                QString::fromStdString(e.what()));
    }
}

void AudioVideoEqualizerDialog::set_status(const QString& state, const QString& text) {
    // The state string is kept in status_state_.
    status_state_ = state;
    // Any state other than ok and error, pending and restart among them, gets the amber colours.
    QString colours;
    if (state == QLatin1String("ok"))
        colours = QStringLiteral("color:#B9FFD0;background:#082015;border:1px solid #2A9D58;");
    else if (state == QLatin1String("error"))
        colours = QStringLiteral("color:#FFD0D0;background:#260B0B;border:1px solid #A53B3B;");
    else
        colours = QStringLiteral("color:#FFD98A;background:#201806;border:1px solid #8D6A19;");
    status_->setStyleSheet(
        colours + QStringLiteral("border-radius:6px;padding:8px;font-size:11px;font-weight:bold;"));
    status_->setText(text);
}

QString AudioVideoEqualizerDialog::status_text() const {
    return status_->text();
}

void AudioVideoEqualizerDialog::reset_spatial() {
    {
        const bool was = loading_;
        loading_ = true;
        // Controls go back to their defaults under loading_; effects_changed below then writes
        // them all, so a switch back to the automatic format may schedule a restart.
        dialog_level_->setCurrentIndex(0);
        normvol_->setCurrentIndex(0);
        width_->setValue(0);
        mono_->setChecked(false);
        format_->setCurrentIndex(0);
        windows_spatial_->setChecked(false);
        loading_ = was;
    }
    // The off profile is stored before effects_changed computes the equalizer again.
    fx_.settings().set("main_spatial_mode", "off");
    highlight_profile();
    effects_changed();
}

// ---- output ----

void AudioVideoEqualizerDialog::fill_devices() {
    const std::string stored = ae::text_or(fx_.settings().map(), "main_audio_device", "");
    QSignalBlocker block(devices_);
    devices_->clear();
    // The default entry has an empty id, which matches an empty stored device.
    devices_->addItem(QStringLiteral("Padrão do Windows"), QString());
    if (auto* p = fx_.player())
        for (const auto& d : p->audio_devices())
            devices_->addItem(QString::fromStdString(d.description), QString::fromStdString(d.id));
    // A device that is gone shows the default; its id stays stored until the user chooses.
    devices_->setCurrentIndex(std::max(0, devices_->findData(QString::fromStdString(stored))));
}

void AudioVideoEqualizerDialog::fill_tracks() {
    QSignalBlocker block(tracks_);
    tracks_->clear();
    auto* p = fx_.player();
    // No player means an empty list and the placeholder row.
    const auto tracks = p ? p->audio_tracks() : std::vector<media::Player::Track>{};
    if (tracks.empty()) {
        tracks_->addItem(QStringLiteral("Nenhuma faixa (reproduza algo primeiro)"), kNoTrack);
        return;
    }
    // Track id -1 is shown as turning the sound off.
    for (const auto& t : tracks)
        tracks_->addItem(
            t.id == -1 ? QStringLiteral("Desativar som") : QString::fromStdString(t.name), t.id);
    // The player's current track is selected, or the first row when it is not found.
    tracks_->setCurrentIndex(std::max(0, tracks_->findData(p->audio_track())));
}

void AudioVideoEqualizerDialog::sync_changed(int value) {
    // Positive values mean the sound is delayed and negative ones that it is advanced; 0 has its
    // own text.
    if (value == 0)
        sync_label_->setText(QStringLiteral("sem atraso"));
    else
        sync_label_->setText((value > 0 ? QStringLiteral("+%1 ms (som atrasado)")
                                        : QStringLiteral("%1 ms (som adiantado)"))
                                 .arg(value));
    if (loading_) return;
    auto& s = fx_.settings();
    const bool per_channel = per_channel_->isChecked();
    s.set("main_audio_delay_per_channel", per_channel);
    const std::string url = fx_.current_url();
    // With per-channel on and something playing, the delay goes into the map kept by address;
    // otherwise it is the global delay.
    if (per_channel && !url.empty())
        s.set("main_audio_delay_by_url",
              ae::with_stream_delay(s.value("main_audio_delay_by_url"), url, value));
    else
        s.set("main_audio_delay_ms", value);
    // Applied at once; set_audio_delay subtracts the speakers' picture shift.
    fx_.set_audio_delay(value);
}

// ---- picture ----

void AudioVideoEqualizerDialog::picture_user_changed() {
    if (loading_) return;
    {
        QSignalBlocker block(picture_presets_);
        // The last item is the custom entry; the blocker keeps the index signal from leaving.
        picture_presets_->setCurrentIndex(picture_presets_->count() - 1);
    }
    save_picture(kCustom);
}

void AudioVideoEqualizerDialog::picture_preset(const QString& name) {
    const ae::VideoPreset* preset = nullptr;
    for (const auto& p : ae::VIDEO_PRESETS)
        if (name == QString::fromUtf8(p.name)) preset = &p;
    if (!preset) return;
    {
        const bool was = loading_;
        loading_ = true;
        // The picture turns off only for the preset named "Padrão"; every other preset turns it
        // on.
        picture_on_->setChecked(name != QStringLiteral("Padrão"));
        const int values[] = {preset->brightness, preset->contrast, preset->saturation,
                              preset->gamma, preset->hue};
        for (int i = 0; i < 5; ++i) picture_[i]->setValue(values[i]);
        // The combo follows by text; loading_ keeps the slider handlers from saving a custom
        // state.
        picture_presets_->setCurrentIndex(std::max(0, picture_presets_->findText(name)));
        loading_ = was;
    }
    save_picture(name);
}

void AudioVideoEqualizerDialog::save_picture(const QString& preset) {
    auto& s = fx_.settings();
    settings_model::VideoAdjust values;
    values.brightness = picture_[0]->value();
    values.contrast = picture_[1]->value();
    values.saturation = picture_[2]->value();
    values.gamma = picture_[3]->value();
    values.hue = picture_[4]->value();
    // Saved and flushed before the player is touched, so a failing apply still keeps the values.
    s.set_main_video_adjust(picture_on_->isChecked(), values, preset.toStdString());
    s.flush();
    if (auto* p = fx_.player()) {
        try {
            // The player receives the same values as json; errors go to the runtime error report.
            playback::apply_video_adjustments(*p, picture_on_->isChecked(),
                                              settings_model::video_adjust_json(values));
        } catch (...) {
            AudioFxFeature::write_runtime_error(QStringLiteral("ajustes de imagem principal"),
                                                std::current_exception());
        }
    }
}

void AudioVideoEqualizerDialog::reset_video() {
    {
        const bool was = loading_;
        loading_ = true;
        picture_on_->setChecked(false);
        // Fallbacks are 100 for the four percent sliders and 0 for hue; index 0 is the first video
        // preset.
        for (int i = 0; i < 5; ++i) picture_[i]->setValue(kPicture[i].fallback);
        picture_presets_->setCurrentIndex(0);
        loading_ = was;
    }
    save_picture(QStringLiteral("Padrão"));
}

void AudioVideoEqualizerDialog::reset_all() {
    // Audio, effects and picture reset in turn; reset_spatial may schedule a restart of the media.
    reset_audio();
    reset_spatial();
    reset_video();
}

}  // namespace zelvo
