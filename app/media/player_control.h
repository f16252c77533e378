#pragma once
// What the seek bar and the picture rules ask of a player; tests record the calls.
#include <QtGlobal>
#include <optional>
#include <string>

namespace zelvo::playback {

// What the seek bar and the picture code ask of a player.
class PlayerControl {
public:
    virtual ~PlayerControl() = default;
    virtual qint64 length_ms() = 0;  // <= 0 when unknown
    virtual qint64 time_ms() = 0;
    virtual std::optional<bool> seekable() = 0;  // nullopt: cannot be read
    virtual void set_time_ms(qint64 ms) = 0;
    virtual void set_scale(float scale) = 0;
    virtual void set_aspect_ratio(const std::optional<std::string>& ratio) = 0;
    virtual void set_adjust_int(const char* option, int value) = 0;
    virtual bool set_adjust_float(const char* option, float value) = 0;
};

}  // namespace zelvo::playback
