@echo off
rem Paths are only ever used inside quotes or as FOR variables, so a user name with blanks, "&" or "^"
rem cannot split or change a command.
setlocal
set "INSTALL=%LOCALAPPDATA%\Programs\ZELVO Stream Player"
set "DATA=%LOCALAPPDATA%\ZELVOStreamPlayerNative"
set "LOG=%LOCALAPPDATA%\ZELVOStreamPlayerNative\library_test_R41.log"
set "VLC=%LOCALAPPDATA%\Programs\ZELVO Stream Player\runtime\vlc"
if not exist "%DATA%\" mkdir "%DATA%"
> "%LOG%" echo ==== ZELVO LIBRARY TEST R41 ====
>> "%LOG%" echo Date: %DATE% %TIME%
if exist "%INSTALL%\ZELVO_Start.exe" goto run
for %%I in ("%INSTALL%\ZELVO_Start.exe") do >> "%LOG%" echo ERRO: Programa privado nao existe: %%~I
type "%LOG%"
pause
exit /b 1

:run
set "PATH=%VLC%;%PATH%"
set "VLC_PLUGIN_PATH=%VLC%\plugins"

>> "%LOG%" echo.
>> "%LOG%" echo [Runtime]
for %%I in ("%INSTALL%\ZELVO_Start.exe") do >> "%LOG%" echo %%~I
type "%INSTALL%\VERSION.txt" >> "%LOG%" 2>&1

>> "%LOG%" echo.
>> "%LOG%" echo [Qt]
"%INSTALL%\ZELVO_QT_CHECK.exe" >> "%LOG%" 2>&1

>> "%LOG%" echo.
>> "%LOG%" echo [libVLC]
"%INSTALL%\LIBVLC_CHECK_R41.exe" "%VLC%" >> "%LOG%" 2>&1

for %%I in ("%LOG%") do echo Resultado salvo em: %%~I
echo.
type "%LOG%"
pause
