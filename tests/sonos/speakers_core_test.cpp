// The speaker layer against fake zone players on loopback addresses (own network namespace):
// discovery, grouping from recorded calls, volume and tone, bad replies, and the sync rules.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/sonos/grouping.h"
#include "core/sonos/live_stream.h"
#include "core/sonos/media_server.h"
#include "core/sonos/speaker.h"
#include "core/sonos/sync_rules.h"
#include "support/fake_speaker.h"

using namespace std::chrono_literals;
using namespace zelvo;
using namespace zelvo::sonos;
using zelvo::test::FakeMode;
using zelvo::test::FakeSpeakers;

namespace {

// The port the fake zone players answer SSDP on; multicast_only and the discovery test both point
// their searches at it.
constexpr int kSsdpPort = 1900;

// Search options that rely on SSDP alone. The only scan target has no fake behind it, so any group
// found must come from a multicast reply, and the 100 ms per-address limit keeps that empty scan
// short. The 800 ms wait bounds how long replies are collected.
SearchOptions multicast_only() {
    SearchOptions o;
    o.ssdp.port = kSsdpPort;
    o.ssdp.wait = 800ms;
    o.scan.targets = {"127.0.0.200"};  // nothing there
    o.scan.per_address = 100ms;
    return o;
}

// Returns the actions recorded against one address, in call order, without checking validity. Used
// where several speakers are called and only each one's own sequence matters.
std::vector<std::string> actions_on(const FakeSpeakers& fakes, const std::string& ip) {
    std::vector<std::string> out;
    for (const auto& c : fakes.calls())
        if (c.ip == ip) out.push_back(c.action);
    return out;
}

// "action@ip" for every call, in order, all of them valid.
std::vector<std::string> trace(const FakeSpeakers& fakes) {
    std::vector<std::string> out;
    for (const auto& c : fakes.calls()) {
        // A call the fake marked invalid fails the test here but still appears in the returned
        // trace, so the order comparison that follows stays readable.
        EXPECT_TRUE(c.valid) << c.action << " on " << c.ip;
        out.push_back(c.action + "@" + c.ip);
    }
    return out;
}

// Checks pred, then sleeps 5 ms, until pred holds or the limit (10 s by default) passes. It
// returns false on time-out so callers can EXPECT_TRUE on it instead of hanging. A predicate that
// is already true returns at once, because the deadline is only checked after a failed check.
template <typename Pred>
bool wait_for(Pred pred, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
        std::this_thread::sleep_for(5ms);  // polling a condition, not a timing assumption
    }
    return true;
}

// Sala + Cozinha with an invisible bridge, a home theatre with satellites, Quarto alone.
void home(FakeSpeakers& fakes) {
    fakes.add("127.0.0.2", "RINCON_SALA", "Sala");
    fakes.add("127.0.0.3", "RINCON_COZ", "Cozinha", "RINCON_SALA");
    fakes.add("127.0.0.4", "RINCON_BRIDGE", "BRIDGE", "RINCON_SALA", true);
    fakes.add("127.0.0.5", "RINCON_TV", "Home Theater");
    fakes.add_satellite("RINCON_TV", "127.0.0.7", "RINCON_SUB", "Home Theater");
    fakes.add_satellite("RINCON_TV", "127.0.0.8", "RINCON_REAR", "Home Theater");
    fakes.add("127.0.0.6", "RINCON_QUARTO", "Quarto");
}

}  // namespace

// Only dotted quads with four parts of 0 to 255 pass: no leading zero, no space, port, scheme or
// host name. A Speaker built from anything else throws SpeakerError, and unreachable_message wraps
// the reason in the hint text the user is shown.
TEST(SpeakerAddress, OnlyIpv4LiteralsCount) {
    for (const char* good : {"127.0.0.2", "192.168.0.25", "10.0.0.1", "255.255.255.255"})
        EXPECT_TRUE(is_ipv4(good)) << good;
    for (const char* bad : {"", "sonos.local", "192.168.0", "192.168.0.256", "01.2.3.4", "1.2.3.4.5", " 1.2.3.4",
                            "::1", "1.2.3.4:1400", "http://1.2.3.4", "1..2.3"})
        EXPECT_FALSE(is_ipv4(bad)) << bad;
    EXPECT_THROW(Speaker("sonos.local"), SpeakerError);
    EXPECT_EQ(unreachable_message("x", "endereço IPv4 inválido"),
              "Não consegui falar com x: endereço IPv4 inválido. Confira o IP no app Sonos "
              "(Configurações > Sistema > Sobre o meu sistema).");
}

TEST(SpeakerSync, RulesTable) {
    // caching_for maps the sync delay to the player's cache size: 3000 ms gives 5500 and 0 gives
    // 5000.
    EXPECT_EQ(caching_for(3000), 5500);
    EXPECT_EQ(caching_for(0), 5000);
    // Each case gives the requested sync, the current buffer, and the expected restart flag, new
    // buffer and stored sync. In these rows, requested + 1500 within the buffer keeps it (4000 +
    // 1500 = 5500). 4050 needs a restart with 4050 + 2500 = 6550. 20000 is stored as 9000 and
    // buffered as 11500, and −5 is stored as 0.
    struct Case { int requested, buffer; bool restart; int new_buffer, stored; };
    for (auto c : {Case{4000, 5500, false, 5500, 4000}, Case{4050, 5500, true, 6550, 4050},
                   Case{0, 5500, false, 5500, 0}, Case{20000, 5500, true, 11500, 9000},
                   Case{-5, 5500, false, 5500, 0}}) {
        auto d = decide_sync(c.requested, c.buffer);
        EXPECT_EQ(d.restart, c.restart) << c.requested;
        EXPECT_EQ(d.buffer_ms, c.new_buffer) << c.requested;
        EXPECT_EQ(d.sync_ms, c.stored) << c.requested;
    }
    // secs formats milliseconds with one decimal and a decimal comma, the form the manager's
    // status texts use.
    EXPECT_EQ(secs(3000), "3,0 s");
    EXPECT_EQ(secs(3400), "3,4 s");
    EXPECT_EQ(secs(2000), "2,0 s");

    // Lateness in seconds is judged against the current 3000 ms. 3.41 s becomes 3400 and is
    // stored; 3.04 s becomes 3050 but is not stored; 2.0 s gives 2000, stored. 0.2 s, 9.5 s and a
    // missing measurement are unusable.
    struct M { std::optional<double> s; bool usable; int ms; bool store; };
    for (auto m : {M{3.41, true, 3400, true}, M{3.04, true, 3050, false}, M{0.2, false, 0, false},
                   M{9.5, false, 0, false}, M{std::nullopt, false, 0, false}, M{2.0, true, 2000, true}}) {
        auto out = judge_measurement(m.s, 3000);
        EXPECT_EQ(out.usable, m.usable);
        if (m.usable) {
            EXPECT_EQ(out.ms, m.ms);
            EXPECT_EQ(out.store, m.store);
        }
    }
    // The user's +200 ms with the speakers 3000 ms late: the sound leaves 2800 ms early.
    EXPECT_EQ(audio_delay_ms(200, 3000), -2800);
    // With no speaker lateness the user's offset passes unchanged.
    EXPECT_EQ(audio_delay_ms(200, 0), 200);

    // Samples only when the position ticks; the upper middle for an even count.
    EXPECT_FALSE(sample_for(4, 4, 9.0));
    EXPECT_FALSE(sample_for(4, 6, 9.0));
    // Moving from 4 to 5 with a reading of 7.5 samples 7.5 − 5 = 2.5. No move (4 to 4) or a jump
    // of two (4 to 6) gives no sample.
    EXPECT_DOUBLE_EQ(*sample_for(4, 5, 7.5), 2.5);
    EXPECT_FALSE(median_sample({}));
    // An odd count gives the middle after sorting. The even case sorts to 1, 2, 3, 4 and picks 3.
    EXPECT_DOUBLE_EQ(*median_sample({3.0, 1.0, 2.0}), 2.0);
    EXPECT_DOUBLE_EQ(*median_sample({4.0, 1.0, 3.0, 2.0}), 3.0);
    // H:MM:SS parses to seconds (0:01:05 is 65). The NOT_IMPLEMENTED text gives no value instead
    // of throwing.
    EXPECT_EQ(parse_rel_time("0:01:05"), 65);
    EXPECT_FALSE(parse_rel_time("NOT_IMPLEMENTED"));
}

// In this reply the parser keeps only Sala and Cozinha. It drops the invisible bridge, the
// host-name location and the port 8080 member, and does not list Sala's invisible satellite as a
// member. The group is named by its members sorted by name. Its uid and ip are the coordinator's,
// even when looked up through Cozinha's address.
TEST(SpeakerTopology, HiddenMembersAndForeignLocations) {
    const std::string xml =
        "<ZoneGroupState><ZoneGroups>"
        "<ZoneGroup Coordinator=\"A\"><ZoneGroupMember UUID=\"A\" ZoneName=\"Sala\" "
        "Location=\"http://10.0.0.2:1400/x.xml\"><Satellite UUID=\"S\" ZoneName=\"Sala\" "
        "Location=\"http://10.0.0.9:1400/x.xml\" Invisible=\"1\"/></ZoneGroupMember>"
        "<ZoneGroupMember UUID=\"BR\" ZoneName=\"BRIDGE\" Location=\"http://10.0.0.3:1400/x.xml\" Invisible=\"1\"/>"
        "<ZoneGroupMember UUID=\"N\" ZoneName=\"Nome\" Location=\"http://evil.example:1400/x.xml\"/>"
        "<ZoneGroupMember UUID=\"P\" ZoneName=\"Porta\" Location=\"http://10.0.0.4:8080/x.xml\"/>"
        "<ZoneGroupMember UUID=\"C\" ZoneName=\"Cozinha\" Location=\"http://10.0.0.5:1400/x.xml\"/>"
        "</ZoneGroup></ZoneGroups></ZoneGroupState>";
    auto groups = parse_topology(xml);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].members.size(), 2u);
    EXPECT_EQ(groups[0].members[0].name, "Sala");
    EXPECT_EQ(groups[0].members[1].ip, "10.0.0.5");
    auto info = group_of("10.0.0.5", groups);
    EXPECT_EQ(info.name, "Cozinha + Sala");
    EXPECT_EQ(info.uid, "A");
    EXPECT_EQ(info.ip, "10.0.0.2");

    // A truncated document, a DOCTYPE with an entity, plain text and a root other than
    // ZoneGroupState each throw SpeakerError rather than yielding an empty list.
    for (const char* bad : {"<ZoneGroupState><ZoneGroups>", "<!DOCTYPE x [<!ENTITY a \"b\">]><ZoneGroups/>",
                            "not xml", "<Other/>"})
        EXPECT_THROW(parse_topology(bad), SpeakerError) << bad;
}

TEST(SpeakerPlanner, OrderedCallsTable) {
    // Builds a GroupInfo whose member addresses are "ip-" plus the uid, with the coordinator's
    // address as the group ip.
    auto group = [](std::string coord_uid, std::vector<std::string> uids) {
        GroupInfo g;
        g.uid = coord_uid;
        for (auto& u : uids) {
            g.member_uids.push_back(u);
            g.member_ips.push_back("ip-" + u);
            g.member_names.push_back(u);
            if (u == coord_uid) g.ip = "ip-" + u;
        }
        return g;
    };
    using K = GroupCall::Kind;
    auto leave = [](std::string u) { return GroupCall{K::Leave, {u, "ip-" + u}, {}}; };
    auto join = [](std::string u, std::string l) { return GroupCall{K::Join, {u, "ip-" + u}, l}; };
    // The house: C leads A and D, and B stands alone. In the grouping test a Leave reaches the
    // speaker as BecomeCoordinatorOfStandaloneGroup. A Join carries the leader uid as its third
    // field.
    std::vector<GroupInfo> house = {group("C", {"A", "C", "D"}), group("B", {"B"})};

    struct Case { std::vector<std::string> chosen; std::vector<GroupCall> calls; std::vector<GroupCall> restore; };
    // Restore goes back to the house captured in plan.before whatever was chosen. First the old
    // coordinators C and B stand alone, then A and D rejoin C.
    const std::vector<GroupCall> restore_house = {leave("C"), leave("B"), join("A", "C"), join("D", "C")};
    for (const auto& c : {
             // The first chosen speaker leads. Choosing A and B splits C's group, so A, C and D
             // each stand alone before B joins A.
             Case{{"A", "B"}, {leave("A"), leave("C"), leave("D"), join("B", "A")}, restore_house},
             // A leader that already leads: the speakers not chosen leave it, it stays.
             Case{{"C", "B"}, {leave("A"), leave("D"), join("B", "C")}, restore_house},
             Case{{"C", "A", "D"}, {join("A", "C"), join("D", "C")}, restore_house},
             Case{{"B"}, {}, restore_house},
             Case{{"ghost", "B", "B"}, {}, restore_house},
         }) {
        // In the later rows, choosing C's own members still yields join calls for A and D. A lone
        // B produces no calls, and an unknown uid and a repeated B are ignored, leaving the same
        // empty plan.
        auto plan = plan_group(house, c.chosen);
        EXPECT_EQ(plan.calls, c.calls) << c.chosen.front();
        EXPECT_EQ(plan_restore(plan.before), c.restore);
    }
    // A speaker that is already alone needs no calls and leads itself; its restore still makes it
    // stand alone.
    auto alone = plan_group({group("Q", {"Q"})}, {"Q"});
    EXPECT_TRUE(alone.calls.empty());
    EXPECT_EQ(alone.leader.ip, "ip-Q");
    EXPECT_EQ(plan_restore(alone.before), std::vector<GroupCall>{leave("Q")});
    // No known uid, or no uid at all, is an error rather than an empty plan.
    EXPECT_THROW(plan_group(house, {"nobody"}), SpeakerError);
    EXPECT_THROW(plan_group(house, {}), SpeakerError);
}

TEST(SpeakerDiscovery, MulticastScanManualAndForeignLocation) {
    FakeSpeakers fakes;
    home(fakes);
    // The fakes answer SSDP on the standard multicast group and port.
    fakes.start_ssdp("239.255.255.250", kSsdpPort);

    // Groups come sorted by name and are named by their visible members. The bridge is left out,
    // the Home Theater group lists only RINCON_TV despite its satellites, and member_ips follow
    // name order, Cozinha before Sala. The only action discovery sends is GetZoneGroupState.
    auto groups = search_groups(multicast_only());
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, "Cozinha + Sala");
    EXPECT_EQ(groups[0].uid, "RINCON_SALA");
    EXPECT_EQ(groups[0].ip, "127.0.0.2");
    EXPECT_EQ(groups[0].member_ips, (std::vector<std::string>{"127.0.0.3", "127.0.0.2"}));
    EXPECT_EQ(groups[1].name, "Home Theater");
    EXPECT_EQ(groups[1].member_uids, std::vector<std::string>{"RINCON_TV"});
    EXPECT_EQ(groups[2].name, "Quarto");
    for (const auto& c : fakes.calls()) {
        EXPECT_TRUE(c.valid);
        EXPECT_EQ(c.action, "GetZoneGroupState");
    }

    // A reply counts for its sender, whatever its LOCATION says.
    fakes.set_foreign_location("127.0.0.6", "127.0.0.99");
    auto senders = ssdp_search({"239.255.255.250", kSsdpPort, 800ms});
    std::sort(senders.begin(), senders.end());
    EXPECT_EQ(senders, (std::vector<std::string>{"127.0.0.2", "127.0.0.3", "127.0.0.5", "127.0.0.6"}));

    // Without multicast the scan of the injected targets finds the same groups.
    SearchOptions scan_only;
    scan_only.multicast = false;
    for (int i = 1; i <= 12; ++i) scan_only.scan.targets.push_back("127.0.0." + std::to_string(i));
    auto scanned = search_groups(scan_only);
    ASSERT_EQ(scanned.size(), 3u);
    EXPECT_EQ(scanned[0].name, "Cozinha + Sala");
    EXPECT_EQ(scanned[2].name, "Quarto");

    // A typed address that neither search finds is still reached.
    SearchOptions manual;
    manual.multicast = false;
    manual.scan.targets = {"127.0.0.2"};
    // .2 is scanned while .6 and .3 are typed in. .77 has no fake and is dropped without failing
    // the search. The Home Theater at .5 is in neither list, so only two groups come back.
    manual.known = {"127.0.0.6", "127.0.0.3", "127.0.0.77"};
    auto reached = search_groups(manual);
    ASSERT_EQ(reached.size(), 2u);
    EXPECT_EQ(reached[0].name, "Cozinha + Sala");
    EXPECT_EQ(reached[1].name, "Quarto");
}

TEST(SpeakerGrouping, PlayAndStopFromRecordedCalls) {
    FakeSpeakers fakes;
    // C leads A and D, and B is alone. The search finds these two groups before the recorded calls
    // are cleared, so only grouping and playback calls are traced.
    fakes.add("127.0.0.2", "RINCON_A", "A", "RINCON_C");
    fakes.add("127.0.0.3", "RINCON_B", "B");
    fakes.add("127.0.0.4", "RINCON_C", "C");
    fakes.add("127.0.0.5", "RINCON_D", "D", "RINCON_C");
    SearchOptions o;
    o.multicast = false;
    o.scan.targets = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    auto groups = search_groups(o);
    ASSERT_EQ(groups.size(), 2u);
    fakes.clear_calls();

    auto stream = std::make_shared<LiveStream>();
    stream->start();
    MediaServer server(stream);
    server.start();

    // Choosing A then B makes A the leader. A, C and D leave their group (the three standalone
    // calls), and B joins through an x-rincon URI naming A with empty metadata. Only then does the
    // leader get the radio URI and Play.
    auto plan = plan_group(groups, {"RINCON_A", "RINCON_B"});
    run_group_calls(plan.calls);
    Speaker leader(plan.leader.ip);
    // The stream URL carries the address given here and the port of the started server.
    const auto url = server.url("127.0.0.1");
    leader.set_uri(radio_uri(url), radio_metadata());
    leader.play();
    EXPECT_EQ(trace(fakes), (std::vector<std::string>{
                                "BecomeCoordinatorOfStandaloneGroup@127.0.0.2",
                                "BecomeCoordinatorOfStandaloneGroup@127.0.0.4",
                                "BecomeCoordinatorOfStandaloneGroup@127.0.0.5", "SetAVTransportURI@127.0.0.3",
                                "SetAVTransportURI@127.0.0.2", "Play@127.0.0.2"}));
    auto calls = fakes.calls();
    EXPECT_EQ(calls[3].args["CurrentURI"], "x-rincon:RINCON_A");
    EXPECT_EQ(calls[3].args["CurrentURIMetaData"], "");
    EXPECT_EQ(calls[4].args["CurrentURI"], "x-rincon-mp3radio://127.0.0.1:" + std::to_string(server.port()) + "/live.mp3");
    EXPECT_NE(calls[4].args["CurrentURIMetaData"].find("<dc:title>ZELVO Stream Player (ao vivo)</dc:title>"),
              std::string::npos);
    EXPECT_NE(calls[4].args["CurrentURIMetaData"].find("object.item.audioItem.audioBroadcast"), std::string::npos);
    EXPECT_EQ(calls[5].args["Speed"], "1");
    EXPECT_EQ(fakes.coordinator_of("RINCON_B"), "RINCON_A");
    // Only the leader fetches the stream; B, as a member, receives nothing from the server.
    EXPECT_TRUE(wait_for([&] { return fakes.received("127.0.0.2") > 0; }));
    EXPECT_EQ(fakes.received("127.0.0.3"), 0u);

    fakes.clear_calls();
    leader.stop();
    // Stop goes to the leader first. run_restore then replays plan.before: C and B stand alone,
    // then A and D join C again through SetAVTransportURI.
    run_restore(plan.before);
    EXPECT_EQ(trace(fakes), (std::vector<std::string>{
                                "Stop@127.0.0.2", "BecomeCoordinatorOfStandaloneGroup@127.0.0.4",
                                "BecomeCoordinatorOfStandaloneGroup@127.0.0.3", "SetAVTransportURI@127.0.0.2",
                                "SetAVTransportURI@127.0.0.5"}));
    EXPECT_EQ(fakes.coordinator_of("RINCON_A"), "RINCON_C");
    EXPECT_EQ(fakes.coordinator_of("RINCON_D"), "RINCON_C");
    EXPECT_EQ(fakes.coordinator_of("RINCON_B"), "RINCON_B");
    server.stop();
    stream->stop();
}

TEST(SpeakerSound, GroupVolumeFallbackAndToneToEachMember) {
    FakeSpeakers fakes;
    fakes.add("127.0.0.2", "RINCON_A", "A");
    fakes.add("127.0.0.3", "RINCON_B", "B", "RINCON_A");
    fakes.add("127.0.0.4", "RINCON_C", "C", "RINCON_A");
    Handle a{"RINCON_A", "127.0.0.2"};

    // 130 is sent as 100, after a SnapshotGroupVolume on the coordinator.
    send_volume(a, 130);
    EXPECT_EQ(trace(fakes), (std::vector<std::string>{"SnapshotGroupVolume@127.0.0.2", "SetGroupVolume@127.0.0.2"}));
    EXPECT_EQ(fakes.calls()[1].args["DesiredVolume"], "100");

    fakes.clear_calls();
    // When SetGroupVolume fails with 701, send_volume falls back to SetVolume on the Master
    // channel of the same speaker. The value is unchanged, and this fallback is the third call.
    fakes.set_fault("127.0.0.2", "SetGroupVolume", 701);
    send_volume(a, 40);
    auto calls = fakes.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].action, "SetVolume");
    EXPECT_EQ(calls[2].args["Channel"], "Master");
    EXPECT_EQ(calls[2].args["DesiredVolume"], "40");

    fakes.clear_calls();
    // Tone goes to each member in turn. B's failing SetBass ends B's sequence, but A and C still
    // get bass, treble and loudness.
    fakes.set_fault("127.0.0.3", "SetBass", 501);
    send_tone({a, {"RINCON_B", "127.0.0.3"}, {"RINCON_C", "127.0.0.4"}}, Tone{-3, 4, false});
    EXPECT_EQ(actions_on(fakes, "127.0.0.2"), (std::vector<std::string>{"SetBass", "SetTreble", "SetLoudness"}));
    EXPECT_EQ(actions_on(fakes, "127.0.0.3"), std::vector<std::string>{"SetBass"});
    EXPECT_EQ(actions_on(fakes, "127.0.0.4"), (std::vector<std::string>{"SetBass", "SetTreble", "SetLoudness"}));
    // Bass −3 is sent as "-3" and loudness false as "0" on every member that received the call.
    for (const auto& c : fakes.calls()) {
        if (c.action == "SetBass") {
            EXPECT_EQ(c.args.at("DesiredBass"), "-3");
        }
        if (c.action == "SetLoudness") {
            EXPECT_EQ(c.args.at("DesiredLoudness"), "0");
        }
    }
}

TEST(SpeakerBadReplies, EndInErrorsWithinBounds) {
    FakeSpeakers fakes;
    fakes.add("127.0.0.2", "RINCON_A", "A");
    fakes.add("127.0.0.3", "RINCON_B", "B");
    Speaker a("127.0.0.2");

    // A UPnP fault surfaces as a SpeakerError that carries the code, and the code also appears in
    // the message.
    fakes.set_fault("127.0.0.2", "Play", 701);
    try {
        a.play();
        ADD_FAILURE() << "fault accepted";
    } catch (const SpeakerError& e) {
        EXPECT_EQ(e.upnp_code(), 701);
        EXPECT_NE(std::string(e.what()).find("701"), std::string::npos);
    }

    struct Case { FakeMode mode; const char* says; };
    // Each bad-reply mode must end in a SpeakerError whose text contains the expected word, within
    // 6.5 s. This holds even for the endless reply.
    for (auto c : {Case{FakeMode::Malformed, "XML"}, Case{FakeMode::Doctype, "DOCTYPE"},
                   Case{FakeMode::Huge, "grande"}, Case{FakeMode::Redirect, "302"},
                   Case{FakeMode::Endless, "tempo"}}) {
        fakes.set_mode("127.0.0.2", c.mode);
        auto start = std::chrono::steady_clock::now();
        try {
            a.topology();
            ADD_FAILURE() << c.says;
        } catch (const SpeakerError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, 6500ms) << c.says;
    }

    // A search skips the speaker that answers badly and keeps the other.
    fakes.set_mode("127.0.0.2", FakeMode::Malformed);
    SearchOptions o;
    o.multicast = false;
    o.scan.targets = {"127.0.0.2", "127.0.0.3"};
    // The malformed speaker drops out without failing the whole search.
    auto groups = search_groups(o);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "B");

    // Once the speaker vanishes, both a call and reach() throw.
    fakes.set_mode("127.0.0.2", FakeMode::Vanish);
    EXPECT_THROW(a.play(), SpeakerError);
    EXPECT_THROW(reach("127.0.0.2"), SpeakerError);
}
