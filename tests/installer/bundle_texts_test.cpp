// The bundle's read-me and version texts name the version and the installer's revision in words;
// the build's constants (core/version.h, from the root CMakeLists.txt) are what they must say.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "core/version.h"

namespace zelvo {
namespace {

std::string read_bundle(const std::string& name) {
    std::ifstream in(std::filesystem::path(ZELVO_BUNDLE_DIR) / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(BundleTexts, NameTheBuildsVersionAndRevision) {
    const std::string version = APP_VERSION;
    const std::string revision = "R" + std::to_string(APP_REVISION);
    const std::string product = "ZELVO Stream Player " + version + " " + revision;
    const struct {
        const char* file;
        std::string says;
    } cases[] = {
        {"LEIA-ME_PRIMEIRO.txt", product + " - LEIA-ME PRIMEIRO\r\n"},
        {"LEIA-ME_PRIMEIRO.txt", "ZELVO_Stream_Player_Setup_v" + version + ".exe"},
        {"DEPENDENCIAS_E_MOTORES.txt", product + " - DEPENDENCIAS E MOTORES\r\n"},
        {"COMO_IDENTIFICAR_ERRO.txt", product + " - COMO IDENTIFICAR UM ERRO\r\n"},
        {"payload/VERSION.txt", product + "\r\n"},
        {"payload/README_NATIVE.txt", "\r\n" + version + " " + revision + "\r\n"},
    };
    for (const auto& c : cases) {
        const std::string text = read_bundle(c.file);
        ASSERT_FALSE(text.empty()) << c.file;
        EXPECT_NE(text.find(c.says), std::string::npos) << c.file << " lacks: " << c.says;
        // No other version of the product anywhere in the file.
        const std::regex other(R"((?:Player |Setup_v|^)(\d+\.\d+\.\d+)(?: (R\d+))?)",
                               std::regex::multiline);
        for (std::sregex_iterator m(text.begin(), text.end(), other), end; m != end; ++m) {
            EXPECT_EQ((*m)[1].str(), version) << c.file << ": " << m->str();
            if ((*m)[2].matched) {
                EXPECT_EQ((*m)[2].str(), revision) << c.file << ": " << m->str();
            }
        }
    }
}

}  // namespace
}  // namespace zelvo
