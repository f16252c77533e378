#pragma once
// The libVLC side of the player's engines: instance and media options, media creation and the
// release order. Every call here is made on the window thread.
#include <vlc/vlc.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::media {

using Options = std::vector<std::string>;

class VlcError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

const Options& main_instance_options();
const Options& pip_instance_options();
const Options& multiview_instance_options();
const Options& pip_media_options();

// Appended to every instance created through new_instance that does not set the same option
// itself (tests add "--aout=adummy").
void set_extra_instance_options_for_tests(Options extra);

// The options with the tests' extra options added, as new_instance passes them.
Options with_extra_options(const Options& options);
// The value of "--name=value" among the options; "" when absent.
std::string option_value(const Options& options, std::string_view name);

// libvlc_new with the options; throws VlcError with libVLC's message on failure.
libvlc_instance_t* new_instance(const Options& options);
libvlc_media_player_t* new_player(libvlc_instance_t* instance);

// True when the extension of the URL's path (or of the text itself when it is no URL),
// lower-cased, is .mp3, .aac, .m4a, .wav, .flac or .ogg.
bool is_audio_only_source(std::string_view source);
// True when the text has a URL scheme ("http://", "file:///", "rtsp://", ...).
bool has_url_scheme(std::string_view source);

// Video output into a native window (X11 window id, HWND, NSView); false for 0 and where the
// platform has no such window.
bool set_native_window(libvlc_media_player_t* player, std::uintptr_t window);

// A media for a URL (unchanged) or a local file (its native path, else its file: URI).
libvlc_media_t* new_media(libvlc_instance_t* instance, const std::string& source);
// Adds the options one by one; a rejected option is logged and skipped. Returns how many took.
int add_media_options(libvlc_media_t* media, const Options& options);

}  // namespace zelvo::media
