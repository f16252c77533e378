#pragma once
// "Áudio & Imagem": the main player's equalizer, effects and surround, output and sync, and the
// picture adjustments. Every change is stored in the settings and applied to the playing main
// player at once; the picture-in-picture player is never touched.
#include <QDialog>
#include <QTimer>
#include <vector>

#include "core/audio_engine.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTabWidget;

namespace zelvo {

class AudioFxFeature;
class EqCurveWidget;

class AudioVideoEqualizerDialog final : public QDialog {
    Q_OBJECT
public:
    // The output device list again (a speaker came or went).
    void refill_devices() { fill_devices(); }
    AudioVideoEqualizerDialog(AudioFxFeature& fx, const QString& initial_tab,
                              QWidget* parent = nullptr);
    ~AudioVideoEqualizerDialog() override;

    // "audio" 0, "spatial" 1, "output" 2, "image"/"video" 3, anything else 0.
    static int tab_index(const QString& tab);

    void reset_audio();
    void reset_spatial();
    void reset_video();
    void reset_all();

    // The status line: "ok", "pending", "restart" or "error", and its text.
    QString status_state() const { return status_state_; }
    QString status_text() const;

protected:
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* build_eq_tab();
    QWidget* build_effects_tab();
    QWidget* build_output_tab();
    QWidget* build_picture_tab();
    void load_from_settings();

    // ---- equalizer ----
    void fill_presets(const QString& wanted);
    void preset_chosen(int index);
    void save_user_preset();
    void delete_user_preset();
    void curve_edited();
    void apply_live();
    void refresh_labels();
    void ab_pressed();
    void ab_released();
    // ---- effects ----
    void effects_changed();
    void profile_clicked(const QString& key);
    void effects_timer_fired();
    void set_status(const QString& state, const QString& text);
    void highlight_profile();
    // ---- output ----
    void fill_devices();
    void fill_tracks();
    void sync_changed(int value);
    // ---- picture ----
    void picture_user_changed();
    void picture_preset(const QString& name);
    void save_picture(const QString& preset);

    AudioFxFeature& fx_;
    bool loading_ = true;
    bool restart_pending_ = false;
    bool ab_held_ = false;
    QString status_state_;
    QTimer fx_timer_;
    std::vector<audio_engine::EqPreset> vlc_presets_;

    QTabWidget* tabs_ = nullptr;
    // equalizer tab
    QCheckBox* eq_on_ = nullptr;
    QComboBox* presets_ = nullptr;
    QPushButton* save_preset_ = nullptr;
    QPushButton* delete_preset_ = nullptr;
    EqCurveWidget* curve_ = nullptr;
    QSlider* tone_[3] = {};
    QLabel* tone_label_[3] = {};
    QSlider* preamp_ = nullptr;
    QLabel* preamp_label_ = nullptr;
    QCheckBox* auto_preamp_ = nullptr;
    QPushButton* ab_ = nullptr;
    // effects tab
    std::vector<QPushButton*> profile_buttons_;
    QLabel* profile_text_ = nullptr;
    QComboBox* dialog_level_ = nullptr;
    QComboBox* normvol_ = nullptr;
    QSlider* width_ = nullptr;
    QLabel* width_label_ = nullptr;
    QCheckBox* mono_ = nullptr;
    QComboBox* format_ = nullptr;
    QCheckBox* windows_spatial_ = nullptr;
    QLabel* status_ = nullptr;
    // output tab
    QComboBox* devices_ = nullptr;
    QComboBox* tracks_ = nullptr;
    QSlider* sync_ = nullptr;
    QLabel* sync_label_ = nullptr;
    QCheckBox* per_channel_ = nullptr;
    QComboBox* channels_ = nullptr;
    QSlider* gain_ = nullptr;
    QLabel* gain_label_ = nullptr;
    // picture tab
    QCheckBox* picture_on_ = nullptr;
    QComboBox* picture_presets_ = nullptr;
    QSlider* picture_[5] = {};
    QLabel* picture_label_[5] = {};
};

}  // namespace zelvo
