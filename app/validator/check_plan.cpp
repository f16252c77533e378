/*
 * Gathers every feature's checks and the validator's own into one list, orders the list by a fixed
 * rank table, and flags the audio effects check as a warning.
 */
#include "validator/check_plan.h"

#include <algorithm>
#include <array>

namespace zelvo::validator {
namespace {

constexpr std::array<const char*, 4> kBefore = {"VLC PiP isolado", "MediaPlayer PiP",
                                                "Recursos R32", "Recursos R33"};
constexpr std::array<const char*, 4> kAfter = {"Sonos (UPnP)", LAME_CHECK, EFFECTS_CHECK,
                                               SECRETS_CHECK};

std::size_t rank(const QString& name) {
    for (std::size_t i = 0; i < kBefore.size(); ++i)
        if (name == QString::fromUtf8(kBefore[i])) return i;
    for (std::size_t i = 0; i < kAfter.size(); ++i)
        if (name == QString::fromUtf8(kAfter[i])) return kBefore.size() + 1 + i;
    // Ranks run as follows: kBefore names get 0 to 3, any other name gets 4, and kAfter names get
    // 5 to 8.
    return kBefore.size();  // another feature's check: after "Recursos R33"
}

}  // namespace

std::vector<PlannedCheck> plan_checks(const std::vector<std::unique_ptr<Feature>>& features,
                                      std::vector<Feature::NamedCheck> own) {
    std::vector<PlannedCheck> plan;
    for (const auto& feature : features)
        for (auto& check : feature->self_checks())
            plan.push_back({check.name, std::move(check.run)});
    for (auto& check : own) plan.push_back({check.name, std::move(check.run)});
    // stable_sort keeps equal ranks in insertion order, so feature-list order comes first, then
    // the validator's own checks.
    std::stable_sort(plan.begin(), plan.end(), [](const PlannedCheck& a, const PlannedCheck& b) {
        return rank(a.name) < rank(b.name);
    });
    // The flag is set after sorting and on every entry, so only the effects check is a warning.
    for (auto& check : plan) check.warning = check.name == QString::fromUtf8(EFFECTS_CHECK);
    return plan;
}

}  // namespace zelvo::validator
