/*
 * Answers the runtime validator's checks by asking libVLC directly. The instance check counts the
 * audio output modules the instance loaded and names up to four of them. The player check turns
 * the media player's state into a Portuguese detail. A missing Player or missing handle fails
 * either check at once.
 */
#include "media/handle_check.h"

#include "media/player_native.h"

namespace zelvo::media {

HandleAnswer instance_answers(const Player* player) {
    if (!player || !player->native().instance) return {false, "instância libVLC ausente"};
    libvlc_audio_output_t* outputs = libvlc_audio_output_list_get(player->native().instance);
    int count = 0;
    std::string names;
    for (auto* o = outputs; o; o = o->p_next) {
        ++count;
        // Every module is counted but only the first four names are kept: with six modules the
        // detail reads "6 saídas de áudio (a, b, c, d, ...)".
        if (count <= 4 && o->psz_name)
            names += (names.empty() ? "" : ", ") + std::string(o->psz_name);
    }
    if (outputs) libvlc_audio_output_list_release(outputs);
    if (count == 0)
        return {false, "nenhum módulo de saída de áudio (plugins do VLC não encontrados)"};
    return {true, std::to_string(count) + " saídas de áudio (" + names +
                      (count > 4 ? ", ..." : "") + ")"};
}

HandleAnswer player_answers(const Player* player) {
    if (!player || !player->native().player) return {false, "media player libVLC ausente"};
    switch (libvlc_media_player_get_state(player->native().player)) {
        case libvlc_NothingSpecial:
            return {true, "estado: ocioso"};
        case libvlc_Opening:
            return {true, "estado: abrindo"};
        case libvlc_Buffering:
            return {true, "estado: carregando"};
        case libvlc_Playing:
            return {true, "estado: reproduzindo"};
        case libvlc_Paused:
            return {true, "estado: pausado"};
        case libvlc_Stopped:
            return {true, "estado: parado"};
        case libvlc_Ended:
            return {true, "estado: terminado"};
        case libvlc_Error:
            return {false, "estado: erro"};
    }
    // Reached only for a state value outside the cases above; it fails the check.
    return {false, "estado desconhecido"};
}

}  // namespace zelvo::media
