/*
 * Turns the speaker topology into ordered Leave and Join calls and runs them against speakers.
 * plan_group maps uids to handles, drops unknown and repeated choices, takes the first as leader
 * and snapshots every group. plan_restore replays that snapshot: every old coordinator leaves,
 * then members rejoin it. The run and send functions open one Speaker per call and keep going
 * after a failure, so one unreachable speaker does not stop the rest.
 */
#include "core/sonos/grouping.h"

#include <algorithm>
#include <map>

#include "core/app_log.h"

namespace zelvo::sonos {

GroupPlan plan_group(const std::vector<GroupInfo>& groups, const std::vector<std::string>& chosen_uids) {
    std::map<std::string, Handle> handles;
    // Pairs uids with ips by index and stops at the shorter list. A uid listed in two groups keeps
    // the later ip.
    for (const auto& g : groups)
        for (std::size_t i = 0; i < g.member_uids.size() && i < g.member_ips.size(); ++i)
            handles[g.member_uids[i]] = {g.member_uids[i], g.member_ips[i]};
    std::vector<Handle> chosen;
    for (const auto& uid : chosen_uids) {
        auto it = handles.find(uid);
        // Skips unknown and repeated uids. For example, chosen {B, X, B, C} with X unknown gives
        // [B, C], and B becomes leader.
        if (it != handles.end() && std::find(chosen.begin(), chosen.end(), it->second) == chosen.end())
            chosen.push_back(it->second);
    }
    if (chosen.empty()) throw SpeakerError("nenhuma caixa escolhida");

    GroupPlan plan;
    plan.leader = chosen.front();
    for (const auto& g : groups) {
        SnapshotGroup snap;
        snap.coordinator = {g.uid, g.ip};
        for (std::size_t i = 0; i < g.member_uids.size() && i < g.member_ips.size(); ++i)
            snap.members.push_back({g.member_uids[i], g.member_ips[i]});
        plan.before.push_back(std::move(snap));
    }
    auto is_chosen = [&](const Handle& h) { return std::find(chosen.begin(), chosen.end(), h) != chosen.end(); };
    for (const auto& g : plan.before) {
        // Only the first group listing the leader is handled, and the break stops after it. A
        // leader that was not that group's coordinator leaves first so it can lead on its own.
        if (std::find(g.members.begin(), g.members.end(), plan.leader) == g.members.end()) continue;
        if (!(g.coordinator == plan.leader)) plan.calls.push_back({GroupCall::Kind::Leave, plan.leader, {}});
        // Speakers that were not chosen must not keep playing with the leader.
        for (const auto& m : g.members)
            if (!(m == plan.leader) && !is_chosen(m)) plan.calls.push_back({GroupCall::Kind::Leave, m, {}});
        break;
    }
    // Index 0 is the leader itself, so joins start at 1.
    for (std::size_t i = 1; i < chosen.size(); ++i)
        plan.calls.push_back({GroupCall::Kind::Join, chosen[i], plan.leader.uid});
    return plan;
}

std::vector<GroupCall> plan_restore(const Snapshot& before) {
    std::vector<GroupCall> calls;
    // All coordinators leave before any member joins, so each coordinator stands alone when its
    // old members are pointed back at it.
    for (const auto& g : before) calls.push_back({GroupCall::Kind::Leave, g.coordinator, {}});
    for (const auto& g : before)
        for (const auto& m : g.members)
            if (!(m == g.coordinator)) calls.push_back({GroupCall::Kind::Join, m, g.coordinator.uid});
    return calls;
}

void run_group_calls(const std::vector<GroupCall>& calls, int port) {
    for (const auto& call : calls) {
        try {
            Speaker speaker(call.speaker.ip, port);
            if (call.kind == GroupCall::Kind::Leave) speaker.leave();
            else speaker.join(call.leader_uid);
        } catch (const std::exception& e) {
            if (call.kind == GroupCall::Kind::Join)
                app_log::warning("Sonos: " + call.speaker.ip + " nao entrou no grupo: " + e.what());
            else
                app_log::info("Sonos: " + call.speaker.ip + " nao saiu do grupo: " + e.what());
        }
    }
}

void run_restore(const Snapshot& before, int port) {
    for (const auto& call : plan_restore(before)) {
        try {
            Speaker speaker(call.speaker.ip, port);
            if (call.kind == GroupCall::Kind::Leave) speaker.leave();
            else speaker.join(call.leader_uid);
        } catch (const std::exception&) {
            app_log::swallowed("sonos restore");
        }
    }
}

// An exception from building the Speaker is not caught here, and neither is one from the fallback
// set_volume; both reach the caller.
void send_volume(const Handle& leader, int volume, int port) {
    Speaker speaker(leader.ip, port);
    try {
        speaker.set_group_volume(volume);
    } catch (const std::exception& e) {
        app_log::info(std::string("Sonos: volume do grupo falhou (") + e.what() + "), volume da caixa");
        speaker.set_volume(volume);
    }
}

void send_tone(const std::vector<Handle>& members, const Tone& tone, int port) {
    for (const auto& m : members) {
        try {
            Speaker speaker(m.ip, port);
            // Only the fields present in tone are sent. A throw skips that member's remaining
            // settings.
            if (tone.bass) speaker.set_bass(*tone.bass);
            if (tone.treble) speaker.set_treble(*tone.treble);
            if (tone.loudness) speaker.set_loudness(*tone.loudness);
        } catch (const std::exception& e) {
            app_log::warning("Sonos: tom de " + m.ip + " falhou: " + e.what());
        }
    }
}

}  // namespace zelvo::sonos
