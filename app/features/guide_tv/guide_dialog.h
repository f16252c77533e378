#pragma once
// "Guia de programação": the detail panel of the selected programme with its actions, the filter
// bar, the grid and the footer. Rows are rebuilt from the cached guide channels on every filter
// change; playing closes the window first.
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

#include "core/guide/guide_model.h"
#include "core/logos.h"
#include "host/scheduling.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace zelvo::host {
class ChannelSource;
class Clock;
}  // namespace zelvo::host

namespace zelvo::guide_ui {

class GuideView;
class LogoStore;

struct GuideDeps {
    host::ChannelSource& channels;
    const host::Clock& clock;
    host::Scheduling* scheduling = nullptr;  // null until the scheduler exists
    std::function<bool()> one_hd;
    std::function<void(bool)> set_one_hd;
    // Opens the guide source dialog; returns the guide channels afterwards (null: none).
    std::function<guide::GuideChannelsPtr()> edit_source;
    // A transient message for the user.
    std::function<void(const QString&, int timeout_ms)> notify;
    // Plays after the window closed (the caller defers it to the next event-loop turn).
    std::function<void(std::shared_ptr<const Channel>)> play;
};

class GuideDialog : public QDialog {
    Q_OBJECT
public:
    GuideDialog(GuideDeps deps, guide::GuideChannelsPtr channels, QWidget* parent = nullptr);
    ~GuideDialog() override;

    GuideView* view() const { return view_; }
    LogoStore* logos() const { return logos_; }
    guide::Scope scope() const { return scope_; }
    // Rebuilds the rows from the current filters.
    void populate();
    // Scrolls to now and selects there in the current row.
    void go_now();
    void choose_day(int index);
    // The context menu of the selection at a global position (returns after it closed).
    void open_menu(QPoint global_pos);
    QMenu* menu() const { return menu_; }
    const guide::RowsResult& result() const { return result_; }

    // Actions of the panel and the menu.
    void activate();
    void watch();
    void watch_live();
    void watch_from_start();
    void schedule(host::ScheduleKind kind);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build_ui();
    void fill_categories();
    void fill_days();
    void sync_chips();
    void set_scope(guide::Scope scope);
    void update_hero();
    void play_channel(const Channel& channel);
    void catchup(const Channel& channel, const guide::EpgProgram& p);
    bool has_catchup(const Channel& channel) const;
    guide::Scheduled scheduled(const guide::GuideRow& row, const guide::EpgProgram& p) const;
    double now() const;

    GuideDeps deps_;
    guide::GuideChannelsPtr channels_;
    guide::RowsResult result_;
    guide::Scope scope_ = guide::Scope::All;
    bool first_show_ = true;
    bool playing_ = false;

    LogoStore* logos_ = nullptr;
    GuideView* view_ = nullptr;
    QLabel* hero_logo_ = nullptr;
    QLabel* hero_over_ = nullptr;
    QLabel* hero_title_ = nullptr;
    QLabel* hero_meta_ = nullptr;
    QLabel* hero_desc_ = nullptr;
    QProgressBar* hero_bar_ = nullptr;
    QPushButton* btn_watch_ = nullptr;
    QPushButton* btn_from_start_ = nullptr;
    QPushButton* btn_record_ = nullptr;
    QPushButton* btn_remind_ = nullptr;
    QPushButton* chip_all_ = nullptr;
    QPushButton* chip_fav_ = nullptr;
    QPushButton* chip_current_ = nullptr;
    QPushButton* chip_one_hd_ = nullptr;
    QComboBox* category_ = nullptr;
    QLineEdit* search_ = nullptr;
    QComboBox* days_ = nullptr;
    QPushButton* btn_now_ = nullptr;
    QPushButton* btn_scheduled_ = nullptr;
    QPushButton* btn_source_ = nullptr;
    QPushButton* btn_close_ = nullptr;
    QLabel* info_ = nullptr;
    QPointer<QMenu> menu_;
    QTimer search_pause_;
    QTimer hero_timer_;
};

}  // namespace zelvo::guide_ui
