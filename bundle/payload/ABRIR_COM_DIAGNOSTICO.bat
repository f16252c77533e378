@echo off
rem Paths are only ever used inside quotes or as FOR variables, so a user name with blanks, "&" or "^"
rem cannot split or change a command.
setlocal
set "BASE=%~dp0"
set "ZELVO_DEBUG=1"
set "DATA=%LOCALAPPDATA%\ZELVOStreamPlayerNative"
set "LOG=%LOCALAPPDATA%\ZELVOStreamPlayerNative\manual_diagnostic.log"
if not exist "%DATA%\" mkdir "%DATA%"
> "%LOG%" echo ==== ZELVO MANUAL DIAGNOSTIC ====
>> "%LOG%" echo Date: %DATE% %TIME%
for %%I in ("%BASE%.") do >> "%LOG%" echo Base: %%~fI
if exist "%BASE%ZELVO_Start.exe" goto run
for %%I in ("%BASE%ZELVO_Start.exe") do >> "%LOG%" echo ERRO: Programa privado ausente: %%~I
type "%LOG%"
pause
exit /b 1

:run
"%BASE%RUNTIME_VALIDATOR.exe" >> "%LOG%" 2>&1
>> "%LOG%" echo.
>> "%LOG%" echo ==== STARTUP ====
rem A command file waits for the player, also for a windowed one, until it is closed.
"%BASE%ZELVO_Start.exe" >> "%LOG%" 2>&1
type "%LOG%"
pause
