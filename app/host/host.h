#pragma once
// Everything the window offers features, handed to the feature list in one piece.
#include "host/channel_source.h"
#include "host/clock.h"
#include "host/host_events.h"
#include "host/jobs.h"
#include "host/playback_host.h"
#include "host/translator.h"
#include "host/window_chrome.h"

namespace zelvo::host {

struct Host {
    HostEvents& events;
    PlaybackHost& playback;
    ChannelSource& channels;
    WindowChrome& chrome;
    Translator& translator;
    Jobs& jobs;
    Clock& clock;
};

}  // namespace zelvo::host
