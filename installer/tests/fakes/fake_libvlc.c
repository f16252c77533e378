/* A libvlc.dll with just the calls the libVLC check makes, for VLC-shaped test archives. */
#include <stdlib.h>

#define EXPORT __declspec(dllexport)

struct fake_instance { int players; };
struct fake_player { struct fake_instance* owner; };

EXPORT const char* libvlc_get_version(void) { return "3.0.24 Vetinari (fake)"; }

EXPORT struct fake_instance* libvlc_new(int argc, const char* const* argv) {
    (void)argv;
    /* Only an argc of exactly 1 gets an instance; any other count returns NULL, so a caller
       passing no options or several fails here. */
    if (argc != 1) return NULL;
    return calloc(1, sizeof(struct fake_instance));
}

EXPORT void libvlc_release(struct fake_instance* instance) { free(instance); }

EXPORT struct fake_player* libvlc_media_player_new(struct fake_instance* instance) {
    struct fake_player* p;
    if (!instance) return NULL;
    p = calloc(1, sizeof *p);
    /* players counts the live players of an instance: each new one raises it and each release
       lowers it, so a balanced check leaves it at zero. */
    if (p) { p->owner = instance; ++instance->players; }
    return p;
}

EXPORT void libvlc_media_player_release(struct fake_player* player) {
    /* A NULL player changes no count. */
    if (player) --player->owner->players;
    free(player);
}
