@echo off
echo Isto apaga somente os downloads/cache do instalador (todas as versoes).
echo Favoritos, listas e configuracoes do app NAO sao apagados.
echo.
for %%I in ("%LOCALAPPDATA%\ZELVOStreamPlayerInstallerCache") do echo %%~I
echo.
pause
if exist "%LOCALAPPDATA%\ZELVOStreamPlayerInstallerCache" rmdir /s /q "%LOCALAPPDATA%\ZELVOStreamPlayerInstallerCache"
echo Cache do instalador apagado. Rode o instalador novamente.
pause
