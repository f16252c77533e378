#pragma once
// The order of the checks after the window: the names the validator has always printed keep
// their places (picture-in-picture, R32, R33 ... Sonos, LAME, audio effects, secrets), checks of
// other features follow "Recursos R33" in feature-list order.
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "features/feature.h"

namespace zelvo::validator {

inline constexpr const char* EFFECTS_CHECK = "Efeitos de áudio VLC (libvlccore)";
inline constexpr const char* EFFECTS_WARNING = "aviso: plano B (só equalizador)";
inline constexpr const char* LAME_CHECK = "LAME (MP3 para o Sonos)";
inline constexpr const char* SECRETS_CHECK = "DPAPI/segredos";

struct PlannedCheck {
    QString name;
    std::function<Feature::Check()> run;
    // The audio effects check: a failure is a warning and the run goes on.
    bool warning = false;
};

// The features' checks (feature-list order) and the validator's own, in the order they run.
std::vector<PlannedCheck> plan_checks(const std::vector<std::unique_ptr<Feature>>& features,
                                      std::vector<Feature::NamedCheck> own);

}  // namespace zelvo::validator
