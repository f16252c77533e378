#pragma once
// Timed recordings and reminders of guide programmes, carried out while the player runs: a check
// every 10 s (the first 3 s after start), the reminder window, and the list of scheduled items.
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <string>

#include "core/recording/schedule.h"
#include "features/feature.h"
#include "host/host.h"
#include "host/scheduling.h"

class QListWidget;
class QMessageBox;
class QPushButton;

namespace zelvo {
class RecordingsFeature;
namespace host {
class Guide;
}
namespace r32 {
class R32Manager;
}

class Scheduler : public QObject, public Feature, public host::Scheduling {
    Q_OBJECT
public:
    // data_dir holds r33_schedule.json.
    Scheduler(host::Host& host, r32::R32Manager& r32, RecordingsFeature& recordings,
              const std::filesystem::path& data_dir, host::Guide* guide = nullptr);
    ~Scheduler() override;

    void start() override;
    void shutdown() override;

    // host::Scheduling
    bool scheduled(host::ScheduleKind kind, const std::string& channel_url, double start) const override;
    bool add(host::ScheduleKind kind, const Channel& channel, double start, double stop, const std::string& title) override;
    void open_list(QWidget* parent) override;
    double catchup_tz_offset_hours() const override;

    const recording::Item& add_item(recording::Kind kind, const Channel& channel, double start, double stop,
                                    const std::string& title);
    void remove(const std::string& id);
    const std::vector<recording::Item>& items() const { return schedule_.items(); }
    // Any item for the channel address and programme start (the table guide's mark).
    bool marked(const std::string& url, double start) const { return schedule_.marked(url, start); }
    // The table guide, modal (the TV guide's fallback).
    void open_grid();
    void check();
    bool timer_active() const { return timer_.isActive(); }
    // The reminder windows still open.
    std::vector<QPointer<QMessageBox>> reminders() const { return reminders_; }

private:
    void save();
    void notify(const QString& title, const QString& text);
    void remind(const recording::Item& item);
    void watch(const recording::Item& item);

    host::Host& host_;
    r32::R32Manager& r32_;
    RecordingsFeature& recordings_;
    host::Guide* guide_;
    std::filesystem::path file_;
    recording::Schedule schedule_;
    QTimer timer_;
    QTimer first_check_;
    std::string recording_item_;
    std::vector<QPointer<QMessageBox>> reminders_;
};

class ScheduleListDialog : public QDialog {
    Q_OBJECT
public:
    ScheduleListDialog(QWidget* parent, Scheduler& scheduler);
    void refill();

    QListWidget* list = nullptr;
    QPushButton* remove_button = nullptr;
    QPushButton* close_button = nullptr;

private:
    Scheduler& scheduler_;
};

}  // namespace zelvo
