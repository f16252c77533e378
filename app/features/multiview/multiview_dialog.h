#pragma once
// Multiview 2×2: four channels at once on a libVLC instance of its own (four players of it), the
// sound on one cell at a time, each cell filled from a searchable picker.
#include <QDialog>
#include <QFrame>
#include <QListWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "core/channel.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace zelvo {
namespace media {
class Player;
}

namespace multiview {

class ChannelPickerDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxRows = 3000;
    ChannelPickerDialog(std::vector<std::shared_ptr<const Channel>> channels, QWidget* parent, const QString& title);
    std::shared_ptr<const Channel> selected() const;
    QListWidget* list() const { return list_; }
    QLineEdit* search() const { return search_; }

private:
    void refill();
    std::vector<std::shared_ptr<const Channel>> channels_;
    std::vector<std::shared_ptr<const Channel>> shown_;
    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
};

class MultiviewCell : public QFrame {
    Q_OBJECT
public:
    MultiviewCell(int index, QWidget* parent);
    QWidget* video() const { return video_; }
    QLabel* title() const { return title_; }
    QLabel* badge() const { return badge_; }
    QPushButton* pick_button() const { return pick_; }
    QPushButton* stop_button() const { return stop_; }
    void set_focus_look(bool focused);
    bool focused_look() const { return focused_; }

signals:
    void clicked(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    int index_;
    bool focused_ = false;
    QWidget* video_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* badge_ = nullptr;
    QPushButton* pick_ = nullptr;
    QPushButton* stop_ = nullptr;
};

class MultiviewDialog : public QDialog {
    Q_OBJECT
public:
    using ChannelsProvider = std::function<std::vector<std::shared_ptr<const Channel>>()>;
    using Guard = std::function<bool(const Channel&, QWidget* parent)>;
    // Throws media::VlcError when the instance cannot be made.
    MultiviewDialog(QWidget* owner, ChannelsProvider channels, Guard guard, int cells = 4);
    ~MultiviewDialog() override;

    void pick(int index);
    void play_in(int index, const std::shared_ptr<const Channel>& channel);
    void stop_cell(int index);
    void set_audio_focus(int index);

    int audio_index() const { return audio_index_; }
    int cell_count() const { return static_cast<int>(cells_.size()); }
    MultiviewCell* cell(int index) const { return cells_[static_cast<std::size_t>(index)]; }
    media::Player* player(int index) const;
    std::shared_ptr<const Channel> channel(int index) const { return channels_[static_cast<std::size_t>(index)]; }
    // Players and instance are gone (after the first close).
    bool released() const { return released_; }

    void done(int result) override;

signals:
    // The picker is about to run (tests drive it from here).
    void picker_opened(ChannelPickerDialog* picker);

private:
    void apply_mute(int index);
    void release() noexcept;

    ChannelsProvider provider_;
    Guard guard_;
    std::vector<MultiviewCell*> cells_;
    std::vector<std::unique_ptr<media::Player>> players_;
    std::vector<std::shared_ptr<const Channel>> channels_;
    int audio_index_ = 0;
    bool released_ = false;
};

}  // namespace multiview
}  // namespace zelvo
