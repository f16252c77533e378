/*
 * Checks that the settings_model readers turn any stored JSON value into a usable setting, falling
 * back to a default when the key is missing or holds the wrong kind of value. Each reader is fed a
 * one-key object built by with(), so each case varies exactly one input. The last test works on
 * the real settings file in the app directory: it deletes the file, then rewrites it between calls
 * to load(), which returns the defaults for a missing or unparsable file and otherwise the file as
 * written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/settings_model.h"

namespace zelvo {
namespace {

// Wraps one key and its value in a fresh object, so only the reader under test sees a non-missing
// key.
json with(const char* key, json value) {
    json s = json::object();
    s[key] = std::move(value);
    return s;
}

TEST(SettingsModel, VolumeNormalisation) {
    // Stored value and expected volume: numbers clamp to 0..100 (150 gives 100, -5 gives 0) and
    // fractions truncate (42.9 gives 42). Integer strings are trimmed and parsed (" 7 " gives 7),
    // and an over-long digit string still clamps to 100. true reads as 1, while "4.5", "abc", null
    // and arrays give the default 80.
    const std::vector<std::pair<json, int>> cases{
        {150, 100}, {"abc", 80}, {-5, 0}, {55, 55}, {"42", 42}, {" 7 ", 7}, {42.9, 42},
        {nullptr, 80}, {true, 1}, {"4.5", 80}, {json::array(), 80}, {"99999999999999999999", 100}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(settings_model::main_volume(with("volume", value)), expected) << value.dump();
    EXPECT_EQ(settings_model::main_volume(json::object()), 80);
}

TEST(SettingsModel, LanguageDisplayModeAndMute) {
    // Only some codes are kept: "es" and "fr" fall back to "pt", just as a non-string does, while
    // "en" stays.
    EXPECT_EQ(settings_model::language(with("language", "es")), "pt");
    EXPECT_EQ(settings_model::language(with("language", "fr")), "pt");
    EXPECT_EQ(settings_model::language(with("language", "en")), "en");
    EXPECT_EQ(settings_model::language(with("language", 3)), "pt");
    // An unknown mode such as "zoom" falls back to "auto", while a known one such as "cinema_235"
    // is kept.
    EXPECT_EQ(settings_model::display_mode(with("video_display_mode", "zoom")), "auto");
    EXPECT_EQ(settings_model::display_mode(with("video_display_mode", "cinema_235")), "cinema_235");
    EXPECT_EQ(settings_model::display_mode(json::object()), "auto");
    EXPECT_TRUE(settings_model::main_muted(with("muted", true)));
    // A nonzero number counts as muted, and 0 or a missing key does not.
    EXPECT_TRUE(settings_model::main_muted(with("muted", 1)));
    EXPECT_FALSE(settings_model::main_muted(with("muted", 0)));
    EXPECT_FALSE(settings_model::main_muted(json::object()));
}

TEST(SettingsModel, PictureAdjustmentKeys) {
    using settings_model::VideoAdjust;
    // The field order is brightness, contrast, saturation, gamma, hue, with defaults 100, 100,
    // 100, 100, 0. A non-object gives all defaults. Numeric fields are taken as stored, including
    // fractions, and non-numeric ones (the string "90", true, null) keep their defaults.
    const std::vector<std::pair<json, VideoAdjust>> cases{
        {json::object(), VideoAdjust{}},
        {"texto", VideoAdjust{}},
        {json::parse(R"({"brightness": 120, "hue": -12.5})"), VideoAdjust{120, 100, 100, 100, -12.5}},
        {json::parse(R"({"contrast": "90", "gamma": true, "saturation": null})"), VideoAdjust{}},
        {json::parse(R"({"saturation": 300})"), VideoAdjust{100, 100, 300, 100, 0}},  // clamped by the player, not here
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(settings_model::main_video_adjust(with("main_video_adjust", value)), expected) << value.dump();
    EXPECT_EQ(settings_model::main_video_adjust(json::object()), VideoAdjust{});
    // Keys are written in that fixed field order, whole values are written without a fraction
    // (110, 0) and 99.5 stays fractional.
    EXPECT_EQ(settings_model::video_adjust_json(VideoAdjust{110, 100, 99.5, 100, 0}).dump(),
              R"({"brightness":110,"contrast":100,"saturation":99.5,"gamma":100,"hue":0})");

    EXPECT_TRUE(settings_model::main_video_adjust_enabled(with("main_video_adjust_enabled", true)));
    EXPECT_TRUE(settings_model::main_video_adjust_enabled(with("main_video_adjust_enabled", 1)));
    // An empty string reads as disabled, like a missing key.
    EXPECT_FALSE(settings_model::main_video_adjust_enabled(with("main_video_adjust_enabled", "")));
    EXPECT_FALSE(settings_model::main_video_adjust_enabled(json::object()));
    // The preset is "Padrão" unless the stored value is a string.
    EXPECT_EQ(settings_model::main_video_preset(json::object()), "Padrão");
    EXPECT_EQ(settings_model::main_video_preset(with("main_video_preset", 3)), "Padrão");
    EXPECT_EQ(settings_model::main_video_preset(with("main_video_preset", "Cinema")), "Cinema");
}

TEST(SettingsModel, MissingOrBrokenFileGivesTheDefaults) {
    // Creates the app folders first, so removing the file and later writing it happen inside an
    // existing directory.
    storage::ensure_app_dirs();
    const auto path = storage::app_path(storage::SETTINGS_FILE);
    std::filesystem::remove(path);
    auto loaded = settings_model::load();
    // With no file, load() returns the defaults, which include the picture settings object and a
    // ten-entry equaliser band list.
    EXPECT_EQ(loaded, settings_model::defaults());
    EXPECT_EQ(loaded["main_video_adjust"]["brightness"], 100);
    EXPECT_EQ(loaded["main_eq_bands"].size(), 10u);
    {
        // A truncated array is unparsable, so load() again yields the defaults.
        std::ofstream(path) << "[1, 2";
    }
    EXPECT_EQ(settings_model::load(), settings_model::defaults());
    {
        std::ofstream(path) << R"({"volume": 30})";
    }
    // A parsable file comes back exactly as written, with none of the missing default keys added.
    EXPECT_EQ(settings_model::load().dump(), R"({"volume":30})");  // no merge: readers default
}

}  // namespace
}  // namespace zelvo
