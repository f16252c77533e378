#pragma once
// The TV guide grid behind the window's guide action (Ctrl+G, "▦ Guia em grade" and the suite's
// G when programmes are loaded). Guide channels are matched on the pool once per guide and list
// and kept between openings; recording and reminders go to the scheduler when one is given.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/guide/guide_model.h"
#include "features/feature.h"
#include "features/guide_tv/guide_dialog.h"
#include "host/host.h"
#include "host/scheduling.h"

class QAction;

namespace zelvo::suite {
class GuideService;
}

namespace zelvo {

class GuideTvFeature final : public Feature {
public:
    GuideTvFeature(host::Host& host, suite::GuideService& guide, host::Scheduling* scheduling = nullptr);
    ~GuideTvFeature() override;
    void start() override;
    void shutdown() override;

    // The guide action's handler: a box when no guide is loaded, else the grid (after matching
    // on the pool when the guide or the list changed).
    void open();
    guide_ui::GuideDialog* window() const { return window_; }
    bool matching() const { return matching_; }
    QAction* menu_entry() const { return menu_entry_; }
    const guide::GuideChannelsPtr& cached() const { return match_; }
    // Opened instead when the grid cannot open (the scheduler's table guide).
    std::function<void()> fallback;

private:
    void show_window();
    guide::GuideChannelsPtr edit_source();
    void play(std::shared_ptr<const Channel> channel);

    host::Host& host_;
    suite::GuideService& guide_;
    host::Scheduling* scheduling_;
    QObject context_;
    guide::GuideChannelsPtr match_;
    bool matching_ = false;
    QPointer<guide_ui::GuideDialog> window_;
    QPointer<QAction> menu_entry_;
};

}  // namespace zelvo
