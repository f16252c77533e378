/*
 * Unpacks an archive held in memory into one destination folder. The destination is made absolute,
 * and each entry name is mapped through guarded_target. Directories are created, and files are
 * streamed through OutputFile in kCopyChunk pieces. The first error stops the run and is returned
 * with the count of files finished so far.
 */
#include "installer/core/extract.h"

#include <vector>

#include "installer/core/fs_ops.h"
#include "installer/core/path_rules.h"
#include "installer/core/zip_reader.h"

namespace zelvo::install {

namespace {

std::string parent_of(const std::string& target) {
    auto sep = target.find_last_of(path_separator(native_path_style));
    return sep == std::string::npos ? target : target.substr(0, sep);
}

// Streams one entry into its file; the three results are checked in copy, output, entry order.
std::string write_file(const ZipArchive& zip, const ZipEntry& entry, const std::string& target) {
    std::string err = make_dirs(parent_of(target));
    if (!err.empty()) return err;
    auto stream = zip.open_entry(entry, err);
    if (!stream) return err;
    OutputFile out;
    err = out.open(target);
    if (!err.empty()) {
        // The entry stream is closed before returning, so it does not stay open when the output
        // file cannot be created.
        stream->close();
        return err;
    }
    std::vector<unsigned char> chunk(kCopyChunk);
    std::string copy_err;
    for (;;) {
        size_t n = stream->read(chunk.data(), chunk.size(), copy_err);
        // A zero read means either the end of the entry or a read error recorded in copy_err.
        if (n == 0) break;
        copy_err = out.write(chunk.data(), n);
        if (!copy_err.empty()) break;
    }
    // Both closes run even after a copy error, so neither file outlives the call.
    std::string close_err = out.close();
    std::string entry_err = stream->close();
    if (!copy_err.empty()) return copy_err;
    if (!close_err.empty()) return close_err;
    return entry_err;
}

}  // namespace

ExtractResult extract_bundle(std::span<const unsigned char> bundle, const std::string& destination) {
    ExtractResult result;
    ZipArchive zip = ZipArchive::open(bundle, result.error);
    if (!result.error.empty()) return result;
    std::string root;
    result.error = make_absolute(destination, root);
    if (!result.error.empty()) return result;
    for (const ZipEntry& entry : zip.entries()) {
        auto target = guarded_target(root, entry.name, native_path_style);
        if (!target) {
            result.error = kBadEntryPath + entry.name;
            return result;
        }
        result.error = entry.is_dir() ? make_dirs(*target) : write_file(zip, entry, *target);
        if (!result.error.empty()) return result;
        // Directory entries are created but not counted.
        if (!entry.is_dir()) ++result.count;
    }
    return result;
}

}  // namespace zelvo::install
