/*
 * Builds libVLC instances, players and media from option lists, and sorts sources into URLs and
 * paths and into audio and other. Tests can add instance options through a process-wide list, and
 * with_extra_options merges it in only for names an instance does not already set. Each failed
 * creation throws VlcError with libVLC's last error message.
 */
#include "media/engines.h"

#include <QFileInfo>
#include <QUrl>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

#include "core/app_log.h"
#include "core/redact.h"

namespace zelvo::media {
namespace {

// A function-local static, so the list exists before its first use; it keeps whatever was last
// passed to set_extra_instance_options_for_tests.
Options& extra_options() {
    static Options extra;
    return extra;
}

// Adds libVLC's last error message when there is one, e.g. "libvlc_new falhou: <message>".
std::string vlc_message(const std::string& what) {
    const char* msg = libvlc_errmsg();
    std::string text = what;
    if (msg && *msg) text += std::string(": ") + msg;
    return text;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

const Options& main_instance_options() {
    static const Options o{"--network-caching=1000", "--no-video-title-show", "--no-snapshot-preview",
                           "--no-osd"};
    return o;
}

const Options& pip_instance_options() {
    static const Options o{"--network-caching=700", "--no-video-title-show", "--no-audio",
                           "--aout=dummy", "--avcodec-hw=none"};
    return o;
}

const Options& multiview_instance_options() {
    static const Options o{"--no-video-title-show", "--network-caching=1000", "--quiet"};
    return o;
}

const Options& pip_media_options() {
    static const Options o{":no-audio", ":audio-track=-1", ":network-caching=700", ":avcodec-hw=none"};
    return o;
}

void set_extra_instance_options_for_tests(Options extra) { extra_options() = std::move(extra); }

// An option's name is the text before its first '=', or the whole option when it has none. An
// extra "--aout=pulse" is left out for the PiP, which already has "--aout=dummy", but is added for
// the main instance.
Options with_extra_options(const Options& options) {
    Options all = options;
    for (const auto& extra : extra_options()) {
        // Only where the instance does not choose it itself (the PiP keeps its "--aout=dummy").
        auto name = extra.substr(0, extra.find('='));
        if (std::none_of(all.begin(), all.end(),
                         [&](const std::string& o) { return o.substr(0, o.find('=')) == name; }))
            all.push_back(extra);
    }
    return all;
}

// Returns the text after the first '=' of the first matching option; an option that is missing and
// one with an empty value both return an empty string.
std::string option_value(const Options& options, std::string_view name) {
    for (const auto& o : options) {
        const auto eq = o.find('=');
        if (eq != std::string::npos && std::string_view(o).substr(0, eq) == name) return o.substr(eq + 1);
    }
    return {};
}

libvlc_instance_t* new_instance(const Options& options) {
    const Options all = with_extra_options(options);
    // The pointers point into `all`, which lives until libvlc_new has returned.
    std::vector<const char*> argv;
    for (const auto& o : all) argv.push_back(o.c_str());
    auto* instance = libvlc_new(static_cast<int>(argv.size()), argv.data());
    if (!instance) throw VlcError(vlc_message("libvlc_new falhou"));
    return instance;
}

libvlc_media_player_t* new_player(libvlc_instance_t* instance) {
    auto* player = libvlc_media_player_new(instance);
    if (!player) throw VlcError(vlc_message("libvlc_media_player_new falhou"));
    return player;
}

bool has_url_scheme(std::string_view source) {
    auto colon = source.find("://");
    if (colon == std::string_view::npos || colon == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(source[0]))) return false;
    return std::all_of(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

bool is_audio_only_source(std::string_view source) {
    std::string path(source);
    if (has_url_scheme(source)) {
        path = QUrl(QString::fromUtf8(source.data(), static_cast<qsizetype>(source.size())))
                   .path()
                   .toStdString();
    }
    auto slash = path.find_last_of("/\\");
    auto name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    // A name with no dot, or with its only dot at the start (".mp3"), has no extension here.
    if (dot == std::string::npos || dot == 0) return false;
    static constexpr std::array<std::string_view, 6> kAudio{".mp3", ".aac", ".m4a", ".wav", ".flac", ".ogg"};
    auto ext = lower(std::string_view(name).substr(dot));
    return std::find(kAudio.begin(), kAudio.end(), ext) != kAudio.end();
}

bool set_native_window(libvlc_media_player_t* player, std::uintptr_t window) {
    if (!player || window == 0) return false;
#if defined(Q_OS_WIN)
    libvlc_media_player_set_hwnd(player, reinterpret_cast<void*>(window));
    return true;
#elif defined(Q_OS_MACOS)
    libvlc_media_player_set_nsobject(player, reinterpret_cast<void*>(window));
    return true;
#elif defined(Q_OS_UNIX)
    // X11 window ids are 32 bits; anything wider is no X11 window.
    if (window > std::numeric_limits<uint32_t>::max()) return false;
    libvlc_media_player_set_xwindow(player, static_cast<uint32_t>(window));
    return true;
#else
    return false;
#endif
}

libvlc_media_t* new_media(libvlc_instance_t* instance, const std::string& source) {
    if (!instance) throw VlcError("motor de video ja liberado");
    libvlc_media_t* media = nullptr;
    // URLs are passed as locations. Other text is first tried as a path, then as a file URI built
    // from the absolute path.
    if (has_url_scheme(source)) {
        media = libvlc_media_new_location(instance, source.c_str());
    } else {
        media = libvlc_media_new_path(instance, source.c_str());
        if (!media) {
            auto uri = QUrl::fromLocalFile(QFileInfo(QString::fromStdString(source)).absoluteFilePath());
            media = libvlc_media_new_location(instance, uri.toEncoded().constData());
        }
    }
    if (!media) throw VlcError(vlc_message("midia invalida: " + redact_url(source)));
    return media;
}

// Returns how many options were actually passed to libVLC, so callers can compare it with
// options.size().
int add_media_options(libvlc_media_t* media, const Options& options) {
    int added = 0;
    for (const auto& option : options) {
        // libvlc_media_add_option has no result; an empty or malformed option is refused here.
        if (option.size() < 2 || option[0] != ':') {
            app_log::warning("Opcao de midia recusada: " + option);
            continue;
        }
        libvlc_media_add_option(media, option.c_str());
        ++added;
    }
    return added;
}

}  // namespace zelvo::media
