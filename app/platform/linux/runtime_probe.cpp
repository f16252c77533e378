/*
 * Finds the files the program needs at run time on Linux. A bundled runtime/vlc folder next to the
 * program wins. Without it, these are the libVLC libraries the loader actually mapped, plus the
 * plugin folder libVLC would use. Also gives the executable path from /proc and whether a display
 * is set. The root-certificate count and console setup do nothing here.
 */
#include "platform/runtime_probe.h"

#include <link.h>

#include <cstdlib>
#include <cstring>
#include <system_error>

namespace zelvo::platform {
namespace {

namespace fs = std::filesystem;

struct Search {
    const char* prefix;  // "libvlc.so" also matches "libvlccore.so": the dot after the stem decides
    fs::path found;
};

// Called by dl_iterate_phdr for each loaded object; returning 1 stops the walk at the first file
// name starting with the prefix. An unnamed entry, such as the main program, is skipped.
int visit(dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<Search*>(data);
    if (!info->dlpi_name || !*info->dlpi_name) return 0;
    const fs::path path(info->dlpi_name);
    const std::string name = path.filename().string();
    if (name.rfind(search->prefix, 0) != 0) return 0;
    search->found = path;
    return 1;
}

// The library of that stem the dynamic loader has mapped into this process.
fs::path loaded_library(const char* prefix) {
    Search search{prefix, {}};
    dl_iterate_phdr(visit, &search);
    return search.found;
}

// When the library is not mapped, name keeps the expected soname and path stays empty with a
// reason. Otherwise name becomes the real file name.
RequiredFile library_in_use(const char* prefix, const char* soname) {
    RequiredFile file{soname, {}, false, {}};
    file.path = loaded_library(prefix);
    if (file.path.empty())
        file.missing_reason = "não carregada por este processo";
    else
        file.name = file.path.filename().string();
    return file;
}

}  // namespace

fs::path executable_path() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

std::vector<RequiredFile> required_runtime_files(const fs::path& base) {
    std::vector<RequiredFile> files{{"ZELVO_Start", base / "ZELVO_Start", false, {}}};
    const fs::path vlc = base / "runtime" / "vlc";
    std::error_code ec;
    if (fs::is_directory(vlc, ec)) {
        files.push_back({"libvlc.so.5", vlc / "libvlc.so.5", false, {}});
        files.push_back({"libvlccore.so.9", vlc / "libvlccore.so.9", false, {}});
        files.push_back({"plugins", vlc / "plugins", true, {}});
        return files;
    }
    files.push_back(library_in_use("libvlc.so.", "libvlc.so.5"));
    RequiredFile core = library_in_use("libvlccore.so.", "libvlccore.so.9");
    files.push_back(core);
    // libVLC reads VLC_PLUGIN_PATH first; its own default is <libvlccore's folder>/vlc/plugins.
    RequiredFile plugins{"plugins", {}, true, {}};
    const char* env = std::getenv("VLC_PLUGIN_PATH");
    if (env && *env) {
        std::string first(env);
        // Only the first entry of a colon-separated list is used; example: "/a:/b" gives "/a", and
        // "/a" alone stays "/a".
        first = first.substr(0, first.find(':'));
        plugins.path = first;
    } else if (!core.path.empty()) {
        plugins.path = core.path.parent_path() / "vlc" / "plugins";
    } else {
        plugins.missing_reason = "pasta desconhecida: libvlccore não carregada";
    }
    files.push_back(plugins);
    return files;
}

std::optional<std::size_t> system_root_certificates() {
    return std::nullopt;
}

bool has_display() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

void use_utf8_console() {}

}  // namespace zelvo::platform
