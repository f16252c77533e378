#pragma once
// Grouping the chosen speakers behind a leader and putting the previous groups back, as plans of
// ordered calls: pure, so the order is tested apart from the network.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/sonos/speaker.h"

namespace zelvo::sonos {

struct Handle {
    std::string uid;
    std::string ip;
    bool operator==(const Handle&) const = default;
};

// One group as it stood before regrouping.
struct SnapshotGroup {
    Handle coordinator;
    std::vector<Handle> members;
};
using Snapshot = std::vector<SnapshotGroup>;

struct GroupCall {
    enum class Kind { Leave, Join };
    Kind kind;
    Handle speaker;
    std::string leader_uid;  // Join only
    bool operator==(const GroupCall&) const = default;
};

struct GroupPlan {
    Handle leader;
    Snapshot before;
    std::vector<GroupCall> calls;
};

// Throws SpeakerError("nenhuma caixa escolhida") when no chosen id is known.
GroupPlan plan_group(const std::vector<GroupInfo>& groups, const std::vector<std::string>& chosen_uids);
std::vector<GroupCall> plan_restore(const Snapshot& before);

// Runs a plan's calls on the speakers: failures of leaving are logged and ignored, a failed join is
// logged as a warning and the others go on. `port` is the speakers' port.
void run_group_calls(const std::vector<GroupCall>& calls, int port = SPEAKER_PORT);
// Restore: every failure ignored.
void run_restore(const Snapshot& before, int port = SPEAKER_PORT);

// The group volume through the leader, its own volume when that fails.
void send_volume(const Handle& leader, int volume, int port = SPEAKER_PORT);
// Each member gets what is given; one failing is logged and the others go on.
struct Tone {
    std::optional<int> bass, treble;
    std::optional<bool> loudness;
};
void send_tone(const std::vector<Handle>& members, const Tone& tone, int port = SPEAKER_PORT);

}  // namespace zelvo::sonos
