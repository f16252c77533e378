#pragma once
// r32_settings.json: the zapping layer's options, the last channel and the recording folder. Each
// key reads as its default when missing or of the wrong type; the whole map (defaults overlaid by
// what the file held) is written back. Saves coalesce like the window's stores (flush() writes now).
#include <optional>
#include <string>
#include <string_view>

#include "core/channel.h"
#include "core/json_file_store.h"

namespace zelvo::r32 {

inline constexpr const char* kSettingsFile = "r32_settings.json";

class R32Settings : public JsonFileStore {
    Q_OBJECT
public:
    explicit R32Settings(std::filesystem::path file, QObject* parent = nullptr);

    // The defaults, in the file's key order.
    static json defaults();
    const json& map() const { return map_; }

    bool epg_auto() const { return flag("epg_auto", true); }
    std::string epg_auto_source() const { return text("epg_auto_source"); }
    bool resume_last_channel() const { return flag("resume_last_channel", true); }
    // None when the stored value is not an object or has no url.
    std::optional<Channel> last_channel() const;
    bool minimize_to_tray() const { return flag("minimize_to_tray", false); }
    bool hide_broken() const { return flag("hide_broken", false); }
    std::string record_dir() const { return text("record_dir"); }
    long long catchup_tz_offset_hours() const;
    bool tray_hint_shown() const { return flag("_tray_hint_shown", false); }

    // Stores the value; a change schedules a save.
    void set(std::string_view key, json value);
    void set_last_channel(const Channel& channel);

signals:
    void changed(const QString& key);

protected:
    json document() const override { return map_; }

private:
    bool flag(std::string_view key, bool fallback) const;
    std::string text(std::string_view key) const;
    json map_;
};

}  // namespace zelvo::r32
