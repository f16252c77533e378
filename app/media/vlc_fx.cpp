/*
 * Reaches past libVLC's public API into libvlccore to set variables on the player's audio output
 * objects. core() binds seven core functions once, from the copy already loaded in the process,
 * and returns null when that failed or a test simulates it missing. Outputs walks the player's
 * object tree and holds every object of type audio output until it goes out of scope. apply()
 * writes the given parameters, and optionally the audio-filter chain, on each output found;
 * current_chain() reads a string variable from the first output that answers.
 */
#include "media/vlc_fx.h"

#include <vlc/plugins/vlc_common.h>
#include <vlc/plugins/vlc_variables.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

#include "core/app_log.h"
#include "core/pytext.h"
#include "media/player_native.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace zelvo::media::vlc_fx {
namespace {

// Function types as the core's headers declare them (the macros of the same names take arguments,
// so the bare names below are the functions).
struct Core {
    decltype(&::vlc_list_children) list_children = nullptr;
    decltype(&::vlc_list_release) list_release = nullptr;
    decltype(&::vlc_object_hold) object_hold = nullptr;
    decltype(&::vlc_object_release) object_release = nullptr;
    decltype(&::var_Create) create = nullptr;
    decltype(&::var_SetChecked) set_checked = nullptr;
    decltype(&::var_GetChecked) get_checked = nullptr;
};

// walk(root, 0) lists the player's children and depth 4 lists the fifth level; a call at depth 5
// returns at once.
constexpr int kMaxDepth = 4;  // five levels below the player
// A child list with more entries than this, or a negative count, is not walked, though it is still
// released.
constexpr int kMaxChildren = 256;

// Checked on every core() call, so tests can switch it on and off after the core was loaded.
std::atomic<bool> g_simulate_missing{false};

struct Loaded {
    Core core;
    std::string error;
    bool ok = false;
};

template <class F>
bool bind(void* handle, const char* name, F& out) {
#ifdef _WIN32
    out = reinterpret_cast<F>(::GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    out = reinterpret_cast<F>(::dlsym(handle, name));
#endif
    return out != nullptr;
}

Loaded load_core() {
    Loaded loaded;
    // Only the copy libVLC itself loaded: a second one found by name would have its own objects.
#ifdef _WIN32
    void* handle = ::GetModuleHandleW(L"libvlccore.dll");
#else
    // RTLD_NOLOAD returns a handle only for a library already in the process and never loads one;
    // the versioned name is tried before the bare one.
    void* handle = ::dlopen("libvlccore.so.9", RTLD_NOW | RTLD_NOLOAD);
    if (!handle) handle = ::dlopen("libvlccore.so", RTLD_NOW | RTLD_NOLOAD);
#endif
    if (!handle) {
        loaded.error = "libvlccore nao encontrado";
        return loaded;
    }
    auto& c = loaded.core;
    // && stops at the first missing symbol; all seven must bind for ok.
    const bool ok = bind(handle, "vlc_list_children", c.list_children) &&
                    bind(handle, "vlc_list_release", c.list_release) &&
                    bind(handle, "vlc_object_hold", c.object_hold) &&
                    bind(handle, "vlc_object_release", c.object_release) &&
                    bind(handle, "var_Create", c.create) &&
                    bind(handle, "var_SetChecked", c.set_checked) &&
                    bind(handle, "var_GetChecked", c.get_checked);
    if (!ok) {
        loaded.error = "libvlccore sem as funcoes de variaveis";
        return loaded;
    }
    loaded.ok = true;
    return loaded;
}

const Core* core() {
    // A function-local static, so the core is bound once, thread-safely, and the warning is logged
    // at most once per process.
    static const Loaded loaded = [] {
        Loaded l = load_core();
        if (!l.ok) app_log::warning("Efeitos de audio do VLC indisponiveis: " + l.error);
        return l;
    }();
    if (!loaded.ok || g_simulate_missing.load()) return nullptr;
    return &loaded.core;
}

vlc_object_t* player_object(Player* player) {
    if (!player || !player->native().player) return nullptr;
    // libVLC's media player is itself a core object; its outputs are among its descendants.
    return reinterpret_cast<vlc_object_t*>(player->native().player);
}

// The audio outputs found, each held until the holder goes: the list that named them holds them
// only until it is released.
class Outputs {
public:
    Outputs(const Core& core, vlc_object_t* root) : core_(core) { walk(root, 0); }
    ~Outputs() {
        for (auto* o : found_) core_.object_release(o);
    }
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;
    const std::vector<vlc_object_t*>& list() const { return found_; }

private:
    void walk(vlc_object_t* object, int depth) {
        if (depth > kMaxDepth) return;
        vlc_list_t* children = core_.list_children(object);
        if (!children) return;
        if (children->i_count >= 0 && children->i_count <= kMaxChildren) {
            for (int i = 0; i < children->i_count; ++i) {
                auto* child = static_cast<vlc_object_t*>(children->p_values[i].p_address);
                if (!child) continue;
                const char* type = child->obj.object_type;
                // A match is held and still walked into, so outputs nested under it are found too.
                if (type && std::strcmp(type, "audio output") == 0) {
                    core_.object_hold(child);
                    found_.push_back(child);
                }
                walk(child, depth + 1);
            }
        }
        core_.list_release(children);
    }

    const Core& core_;
    std::vector<vlc_object_t*> found_;
};

int set_one(const Core& core, vlc_object_t* object, const std::string& name,
            const audio_engine::ParamValue& value) {
    // The variant picks the libVLC variable type; a double is passed on as float.
    vlc_value_t v{};
    int type = VLC_VAR_FLOAT;
    if (const bool* b = std::get_if<bool>(&value)) {
        type = VLC_VAR_BOOL;
        v.b_bool = *b;
    } else if (const long long* i = std::get_if<long long>(&value)) {
        type = VLC_VAR_INTEGER;
        v.i_int = *i;
    } else if (const std::string* s = std::get_if<std::string>(&value)) {
        type = VLC_VAR_STRING;
        // Points into the caller's string, which outlives the set call.
        v.psz_string = const_cast<char*>(s->c_str());
    } else {
        v.f_float = static_cast<float>(std::get<double>(value));
    }
    // Created first so setting works even when the output lacks the variable; only the set's
    // result is returned, 0 meaning accepted.
    core.create(object, name.c_str(), type);
    return core.set_checked(object, name.c_str(), type, v);
}

}  // namespace

bool available() {
    return core() != nullptr;
}

void simulate_missing_core_for_tests(bool missing) {
    g_simulate_missing.store(missing);
}

audio_engine::Params eq_params(double preamp_db, const audio_engine::Bands& bands) {
    return audio_engine::eq_params(preamp_db, bands);
}

int apply(Player* player, const std::string& chain, const audio_engine::Params& params,
          bool set_chain) {
    const Core* c = core();
    vlc_object_t* root = player_object(player);
    // No core or no player: nothing applied and 0 returned.
    if (!c || !root) return 0;
    int count = 0;
    try {
        const Outputs outputs(*c, root);
        for (auto* output : outputs.list()) {
            // A refused parameter abandons the remaining outputs while count keeps what was done;
            // with two outputs and set_chain false, a refusal on the second returns 1, and the
            // holds are released as Outputs unwinds.
            for (const auto& [name, value] : params)
                if (set_one(*c, output, name, value) != 0)
                    throw std::runtime_error("variavel recusada: " + name);
            if (set_chain) {
                // With set_chain, an output counts only when its chain was accepted; a refused
                // chain is not treated as an error.
                if (set_one(*c, output, "audio-filter", chain) == 0) ++count;
            } else {
                ++count;
            }
        }
    } catch (...) {
        swallowed("efeitos de audio (libvlccore)");
    }
    return count;
}

std::optional<std::string> current_chain(Player* player, const char* variable) {
    const Core* c = core();
    vlc_object_t* root = player_object(player);
    if (!c || !root || !variable) return std::nullopt;
    try {
        const Outputs outputs(*c, root);
        for (auto* output : outputs.list()) {
            vlc_value_t v{};
            // Outputs without a readable string variable are skipped; the first that answers
            // decides the result.
            if (c->get_checked(output, variable, VLC_VAR_STRING, &v) != 0) continue;
            // Invalid UTF-8 is dropped; a null string reads as empty.
            std::string text =
                v.psz_string ? pytext::drop_invalid_utf8(v.psz_string) : std::string();
            // Allocated by the core: freed by libVLC's allocator, not ours.
            libvlc_free(v.psz_string);
            return text;
        }
    } catch (...) {
        swallowed("leitura dos efeitos de audio (libvlccore)");
    }
    return std::nullopt;
}

}  // namespace zelvo::media::vlc_fx
