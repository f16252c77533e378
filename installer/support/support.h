#pragma once
// SUPORTE_ZELVO_R41.exe: the work behind the bundle's support command files.

namespace zelvo::install::support {

// COLETAR_LOGS.bat: logs and diagnostics of the data folder into a folder and an archive on the desktop.
int collect_logs();
// VERIFICAR_AMBIENTE_WINDOWS.bat: the machine's facts and a HEAD request to every download site.
int check_environment();

}  // namespace zelvo::install::support
