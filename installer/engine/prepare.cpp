// PrepareOffline: every outside runtime file fetched and proven as in an install, copied into
// <target>\offline with its manifest.
#include <stdexcept>

#include "installer/core/engine_text.h"
#include "installer/core/offline_manifest.h"
#include "installer/core/sha256.h"
#include "installer/core/win_text.h"
#include "installer/engine/engine.h"

namespace zelvo::install::engine {

namespace text = engine_text;

namespace {

// Sums the regular files of the tree for the size shown to the user. An iteration error throws
// filesystem_error.
uint64_t tree_size(const fs::path& folder) {
    uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

}  // namespace

// The VC++ installer's signature and the VLC archive's checksum are checked before anything is
// copied into the offline folder.
void prepare_offline(const fs::path& target) {
    fs::path out = fs::absolute(target) / "offline";
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) throw std::runtime_error("mkdir " + u8(out) + ": " + ec.message());
    g_offline = {};  // the target is never its own source
    say(text::kPrepTitle + u8(out), Colour::cyan);

    step(text::kPrep1);
    fs::path vc = g_paths.download_dir / vc_redist().file;
    download_file(vc_redist(), vc);
    assert_signed_by(vc, "Microsoft Corporation", vc_redist().file);

    step(text::kPrep2);
    fs::path archive = g_paths.download_dir / vlc_archive().file;
    fs::path checksum = g_paths.download_dir / vlc_checksum().file;
    download_file(vlc_archive(), archive);
    download_file(vlc_checksum(), checksum);
    auto expected = checksum_from_text(read_file(checksum));
    // A checksum file without a digest, or an archive that cannot be hashed, stops preparation.
    if (!expected || sha256_file(archive).value_or("") != *expected) fail(text::kVlcShaMismatch);

    OfflineManifest manifest;
    manifest.version = text::kVersion;
    manifest.created = iso_created(local_now());
    // Each digest is taken from the copy in the offline folder, so the manifest describes the
    // bytes actually written there. Each listed component must already be in download_dir, or the
    // copy throws.
    for (const auto& c : offline_components()) {
        fs::path source = g_paths.download_dir / c.file;
        copy_file_over(source, out / c.file);
        auto digest = sha256_file(out / c.file);
        if (!digest) throw std::runtime_error("open " + u8(out / c.file) + ": arquivo nao pode ser lido");
        manifest.files.emplace_back(c.file, *digest);
    }
    // The manifest is written only after every file has been copied and hashed.
    if (auto err = write_offline_manifest(out / kOfflineManifestName, manifest); !err.empty())
        throw std::runtime_error(err);
    std::string size = size_mb_text(tree_size(out));
    log(text::kPrepReadyLog + u8(out) + " (" + size + " MB)");
    say("");
    say(text::kPrepReady + size + " MB).", Colour::green);
    say(text::kPrepCopy, Colour::green);
}

}  // namespace zelvo::install::engine
