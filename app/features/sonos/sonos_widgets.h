/*
 * Declares the speaker widgets. Each one holds a reference to a SonosManager that must outlive it,
 * and exposes its child controls through accessors. SonosSyncControl is the delay control, and
 * both SonosDialog and SonosCard hold one. Its commit_ timer holds back a pending sync setting
 * until it fires or commit() sends it at once. SonosVolumeWidget and SonosCard each keep their own
 * save_ timer beside a volume slider, and ClickLabel gives a plain label a clicked signal for the
 * volume pill.
 */
#pragma once
// The speakers' controls: the delay control, the bottom-bar pill, the speaker window and the card
// of the adjustments window's output tab.
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QCheckBox;
class QListWidget;
class QPushButton;
class QSlider;

namespace zelvo {

class SonosManager;

class SonosSyncControl final : public QWidget {
    Q_OBJECT
public:
    SonosSyncControl(SonosManager& manager, QWidget* parent = nullptr);
    QSlider* slider() const { return slider_; }
    QLabel* value_label() const { return value_; }
    QPushButton* measure_button() const { return measure_; }
    QCheckBox* auto_box() const { return auto_; }
    // Finds the button stored in steps_ for this delta in milliseconds.
    QPushButton* step_button(int delta_ms) const;
    // The pending set_sync fires now (tests, and the window closing).
    void commit();

private:
    SonosManager& manager_;
    QSlider* slider_ = nullptr;
    QLabel* value_ = nullptr;
    QPushButton* measure_ = nullptr;
    QCheckBox* auto_ = nullptr;
    // Each step button, paired with the delay change in milliseconds that it applies.
    std::vector<std::pair<int, QPushButton*>> steps_;
    // Owned by value, so the pending sync is dropped with the control unless commit() runs first.
    QTimer commit_;
};

class ClickLabel final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    // Raised by the mouseReleaseEvent override, because QLabel has no click signal of its own.
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class SonosVolumeWidget final : public QFrame {
    Q_OBJECT
public:
    explicit SonosVolumeWidget(SonosManager& manager, QWidget* parent = nullptr);
    void set_volume_display(int volume);
    void set_compact(bool compact);
    QSlider* slider() const { return slider_; }
    QLabel* percent() const { return percent_; }
    ClickLabel* label() const { return label_; }
    // Handed out by reference, so a caller works on the same timer the widget runs, not a copy.
    QTimer& save_timer() { return save_; }

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void refresh(bool playing);
    SonosManager& manager_;
    ClickLabel* label_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* percent_ = nullptr;
    QTimer save_;
    bool compact_ = false;
};

class SonosDialog final : public QDialog {
    Q_OBJECT
public:
    SonosDialog(SonosManager& manager, QWidget* parent = nullptr);
    QListWidget* list() const { return list_; }
    // Looks a button up by its text rather than through an accessor of its own.
    QPushButton* button(const QString& text) const;
    QSlider* volume() const { return volume_; }
    QSlider* bass() const { return bass_; }
    QSlider* treble() const { return treble_; }
    QCheckBox* loudness() const { return loudness_; }
    SonosSyncControl* sync() const { return sync_; }
    QLabel* status_label() const { return status_; }
    QLabel* diag_label() const { return diag_; }
    // Ticked ids ordered as saved first (the previous leader stays first), new ones after.
    QStringList ticked() const;
    void save();
    void play();

private:
    void show_groups();
    void refresh_state();
    SonosManager& manager_;
    QListWidget* list_ = nullptr;
    QSlider* volume_ = nullptr;
    QSlider* bass_ = nullptr;
    QSlider* treble_ = nullptr;
    QCheckBox* loudness_ = nullptr;
    SonosSyncControl* sync_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* diag_ = nullptr;
    QPushButton* play_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* firewall_ = nullptr;
};

class SonosCard final : public QFrame {
    Q_OBJECT
public:
    SonosCard(SonosManager& manager, QWidget* parent = nullptr);
    QLabel* state_label() const { return state_; }
    QPushButton* play_saved_button() const { return play_saved_; }
    QPushButton* choose_button() const { return choose_; }
    QPushButton* stop_button() const { return stop_; }
    QSlider* volume() const { return volume_; }
    SonosSyncControl* sync() const { return sync_; }

private:
    void refresh();
    SonosManager& manager_;
    QLabel* state_ = nullptr;
    QPushButton* play_saved_ = nullptr;
    QPushButton* choose_ = nullptr;
    QPushButton* stop_ = nullptr;
    QSlider* volume_ = nullptr;
    QLabel* percent_ = nullptr;
    SonosSyncControl* sync_ = nullptr;
    // Like SonosVolumeWidget's save_, this timer is owned by value, so it lives and dies with the
    // card.
    QTimer save_;
};

}  // namespace zelvo
