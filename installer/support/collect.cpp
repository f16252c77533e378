// Log collection: the desktop folder is rebuilt from the data folder's logs, then archived beside it.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "installer/core/fs_ops.h"
#include "installer/core/support_rules.h"
#include "installer/core/win_text.h"
#include "installer/core/zip_writer.h"
#include "installer/support/support.h"
#include "installer/win/win_app.h"

namespace zelvo::install::support {

namespace {

namespace fs = std::filesystem;
using win::u8;

struct Handle {
    // INVALID_HANDLE_VALUE, the value CreateFileW returns on failure, marks an empty holder.
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

fs::path local_app_data() {
    std::string local = win::env_text(L"LOCALAPPDATA");
    // LOCALAPPDATA from the environment wins; the known folder is used only when it is unset or
    // empty.
    return local.empty() ? win::known_folder(FOLDERID_LocalAppData) : fs::path(widen(local));
}

bool is_dir(const fs::path& p) {
    DWORD a = GetFileAttributesW(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The player may be writing its log right now: read with every sharing mode, keep the time stamp.
bool copy_shared(const fs::path& from, const fs::path& to) {
    Handle in, out;
    in.h = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in.h == INVALID_HANDLE_VALUE) return false;
    FILETIME written{};
    // The source's last-write time is taken before copying, so the copy can be stamped with it
    // afterwards.
    GetFileTime(in.h, nullptr, nullptr, &written);
    // CREATE_ALWAYS truncates any copy left by an earlier run.
    out.h = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out.h == INVALID_HANDLE_VALUE) return false;
    char buf[64 * 1024];
    bool ok = true;
    // The loop ends on a read error, on end of file (got == 0) or on a short or failed write. ok
    // is false only for an error.
    for (DWORD got = 0, put = 0; ok;) {
        ok = ReadFile(in.h, buf, sizeof buf, &got, nullptr);
        if (!ok || got == 0) break;
        ok = WriteFile(out.h, buf, got, &put, nullptr) && put == got;
    }
    // Stamped after the last write, since writing would move the time again.
    if (ok) SetFileTime(out.h, nullptr, nullptr, &written);
    // Closed explicitly so DeleteFileW can remove a partial copy. The reset keeps the destructor
    // from closing the handle a second time.
    CloseHandle(out.h);
    out.h = INVALID_HANDLE_VALUE;
    if (!ok) DeleteFileW(to.c_str());
    return ok;
}

template <typename Visit>
void each_entry(const fs::path& folder, Visit visit) {
    WIN32_FIND_DATAW found{};
    // FindExInfoBasic skips the 8.3 short names.
    HANDLE find = FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = found.cFileName;
        // "." and ".." are left out, so the recursion in add_folder cannot loop back on itself.
        if (name != L"." && name != L"..") visit(name, found);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

void copy_logs(const fs::path& data, const fs::path& install, const fs::path& out) {
    if (is_dir(data)) {
        each_entry(data, [&](const std::wstring& name, const WIN32_FIND_DATAW& found) {
            // Only plain files whose names pass is_collected_log are copied; a failed copy is
            // skipped silently.
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && is_collected_log(narrow(name)))
                copy_shared(data / name, out / name);
        });
        copy_shared(data / kValidationReport, out / kValidationReport);
        // Kept under its own folder, so that it never replaces a top-level log of the same name.
        fs::path guide_log = data / widen(kGuideErrorLog);
        if (GetFileAttributesW(guide_log.c_str()) != INVALID_FILE_ATTRIBUTES) {
            fs::path to = out / widen(kGuideErrorLog);
            // The guide log sits in its own subfolder, which is created first. When the copy
            // fails, the subfolder is removed again; RemoveDirectoryW only removes an empty
            // folder.
            CreateDirectoryW(to.parent_path().c_str(), nullptr);
            if (!copy_shared(guide_log, to)) RemoveDirectoryW(to.parent_path().c_str());
        }
    }
    // The install information is copied even when the data folder is missing.
    copy_shared(install / L"install_info_R41.json", out / L"install_info_R41.json");
}

std::string read_file(const fs::path& p) {
    Handle in;
    in.h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in.h == INVALID_HANDLE_VALUE) throw std::runtime_error("open " + u8(p) + ": " + system_message(GetLastError()));
    std::string data;
    char buf[64 * 1024];
    // Reads until ReadFile fails or returns 0 bytes; a read error partway returns what was read so
    // far.
    DWORD got = 0;
    while (ReadFile(in.h, buf, sizeof buf, &got, nullptr) && got > 0) data.append(buf, got);
    return data;
}

// Converts UTC to local time, then to DOS date and time. Any failed conversion, such as a year
// outside the DOS range, gives a default DosTime.
DosTime dos_stamp(const FILETIME& utc) {
    FILETIME local{};
    DosTime t;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToDosDateTime(&local, &t.date, &t.time)) return {};
    return t;
}

// Recurses with '/' separators, so a file in a subfolder becomes an entry such as "sub/name.log".
// Each folder is added as its own entry before its contents.
void add_folder(ZipWriter& zip, const fs::path& folder, const std::string& prefix) {
    each_entry(folder, [&](const std::wstring& name, const WIN32_FIND_DATAW& found) {
        std::string entry = prefix + narrow(name);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            zip.add_dir(entry, dos_stamp(found.ftLastWriteTime));
            add_folder(zip, folder / name, entry + "/");
        } else {
            zip.add_file(entry, read_file(folder / name), dos_stamp(found.ftLastWriteTime));
        }
    });
}

// Written under a temporary name and moved over the old archive, so a failed run never leaves half of one.
void write_archive(const fs::path& folder, const fs::path& archive) {
    ZipWriter zip;
    // The whole archive is built in memory before anything is written to disk.
    add_folder(zip, folder, "");
    std::string bytes = zip.finish();
    fs::path temp = archive;
    temp += L".tmp";
    OutputFile file;
    std::string error = file.open(u8(temp));
    if (error.empty()) error = file.write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // close always runs, but its error is kept only when no earlier step failed.
    if (std::string closed = file.close(); error.empty()) error = closed;
    // MOVEFILE_WRITE_THROUGH makes the call return only after the move has been flushed to disk.
    if (error.empty() && !MoveFileExW(temp.c_str(), archive.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = "rename " + u8(temp) + ": " + system_message(GetLastError());
    if (!error.empty()) {
        DeleteFileW(temp.c_str());
        throw std::runtime_error(error);
    }
}

}  // namespace

int collect_logs() {
    const fs::path desktop = win::known_folder(FOLDERID_Desktop);
    const fs::path local = local_app_data();
    const fs::path out = desktop / L"ZELVO_Stream_Player_LOGS";
    const fs::path archive = desktop / L"ZELVO_Stream_Player_LOGS.zip";

    // The old folder is removed first, so files from an earlier collection never reach the new
    // archive.
    remove_tree(u8(out));
    if (std::string error = make_dirs(u8(out)); !error.empty()) throw std::runtime_error(error);
    // The data folder and the install folder both lie under the local application data folder.
    copy_logs(local / L"ZELVOStreamPlayerNative", local / L"Programs" / L"ZELVO Stream Player", out);
    write_archive(out, archive);
    win::print_line("Logs criados em: " + u8(archive));
    win::print_line("(listas, senhas e tokens nao sao incluidos)");
    // Every failure above throws, so reaching this line means the archive was written.
    return 0;
}

}  // namespace zelvo::install::support
