#pragma once
// What tests read of the main window that neither a user nor a feature can see. Kept to a few
// accessors: everything else goes through the widgets (by object name) and the host interfaces.
#include <string>

#include "core/settings_store.h"
#include "ui/main_window/main_window.h"

namespace zelvo {

class MainWindowProbe {
public:
    // The settings map as the window holds it now (the file follows after a coalesced save).
    static const json& settings(MainWindow& w) { return w.settings_->map(); }

    // The list index the window keeps for a stream address; -1 when it has none.
    static long url_index(MainWindow& w, const std::string& url) {
        const auto it = w.channel_by_url.find(url);
        return it == w.channel_by_url.end() ? -1 : static_cast<long>(it->second);
    }

    // Filters the rows now, without the typing delay (timings of the filter alone).
    static void apply_filters(MainWindow& w) { w.apply_filters(); }
};

}  // namespace zelvo
