#pragma once
// Where the player's own files are: the install folder holds the executable and app.ico; its
// "app" folder holds the assets (splash, top-bar icons, brand picture, volume icons).
#include <QString>
#include <filesystem>

namespace zelvo::app_paths {

std::filesystem::path install_folder();
std::filesystem::path app_folder();
// app_folder()/"assets"/relative when that file exists, else the built-in picture of that name
// (a resource); the disk path when neither exists.
QString asset(const QString& relative);

}  // namespace zelvo::app_paths
