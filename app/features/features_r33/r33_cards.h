#pragma once
// The cards floating over the video: the information banner (also the full-screen toast), the
// channel overlay and the next-episode card. Frameless tool windows on top, owned by the window.
#include <QElapsedTimer>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "core/channel.h"
#include "core/r33/osd.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;

namespace zelvo::r33 {

class FloatingCard : public QFrame {
    Q_OBJECT
public:
    // takes_focus: the overlay is activated when shown; the others never take the focus.
    FloatingCard(QWidget* owner, bool takes_focus);
    // The video surface's rectangle in screen coordinates (empty without a surface).
    std::function<QRect()> video_rect;
};

class OsdBanner : public FloatingCard {
    Q_OBJECT
public:
    explicit OsdBanner(QWidget* owner);
    // number < 0: none shown.
    void show_info(int number, const QString& name, const BannerLines& lines, const QString& badge, int ms = 4500);
    void toast(const QString& text, int ms = 2500);

    QLabel* number_label = nullptr;
    QLabel* name_label = nullptr;
    QLabel* badge_label = nullptr;
    QLabel* current_label = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* next_label = nullptr;

private:
    void _place_and_show(int ms);
    QTimer hide_timer_;
};

class ChannelOverlay : public FloatingCard {
    Q_OBJECT
public:
    // The channels it lists and how an item is described: count, record at a position, the
    // programme on now ("" for none), the current channel's address.
    struct Source {
        std::size_t count = 0;
        std::function<const Channel&(std::size_t)> at;
        std::function<QString(const Channel&)> program;
        std::string current_url;
    };
    ChannelOverlay(QWidget* owner, std::function<void(const Channel&)> play);
    void open_with(Source source);
    void refill();
    // Positions (into the source) of the listed items, in order.
    const std::vector<std::size_t>& shown() const { return shown_; }

    QLabel* title = nullptr;
    QLineEdit* filter = nullptr;
    QListWidget* list = nullptr;
    QTimer idle_timer;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _activate(QListWidgetItem* item);
    std::function<void(const Channel&)> play_;
    Source source_;
    std::vector<std::size_t> shown_;
};

class NextEpisodeCard : public FloatingCard {
    Q_OBJECT
public:
    NextEpisodeCard(QWidget* owner, std::function<void()> watch_now, std::function<void()> cancel);
    void start(const QString& episode_name, int seconds = 10);
    void stop();
    int seconds_left() const { return left_; }

    QLabel* text = nullptr;
    QPushButton* watch_now = nullptr;
    QPushButton* cancel = nullptr;

private:
    void _render();
    QTimer countdown_;
    QString name_;
    int left_ = 0;
    std::function<void()> watch_now_;
};

}  // namespace zelvo::r33
