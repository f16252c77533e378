#pragma once
// Recordings and reminders as the guide grid uses them; the scheduler implements it. Called on
// the window thread.
#include <string>

#include "core/channel.h"

class QWidget;

namespace zelvo::host {

enum class ScheduleKind { None, Record, Remind };

class Scheduling {
public:
    virtual ~Scheduling() = default;
    // Whether a waiting or recording item of this kind exists for the channel address and start.
    virtual bool scheduled(ScheduleKind kind, const std::string& channel_url, double start) const = 0;
    // Schedules the programme [start, stop) of channel; false when it was refused.
    virtual bool add(ScheduleKind kind, const Channel& channel, double start, double stop, const std::string& title) = 0;
    // The list of scheduled items, modal over parent.
    virtual void open_list(QWidget* parent) = 0;
    // Shift of the local time in catch-up addresses.
    virtual double catchup_tz_offset_hours() const = 0;
};

}  // namespace zelvo::host
