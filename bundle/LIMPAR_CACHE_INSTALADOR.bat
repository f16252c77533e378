@echo off
echo Isto apaga somente os downloads/cache do instalador (todas as versoes).
echo Favoritos, listas e configuracoes do app NAO sao apagados.
echo.
echo %LOCALAPPDATA%\ZELVOStreamPlayerInstallerCache
echo.
pause
if exist "%LOCALAPPDATA%\ZELVOStreamPlayerInstallerCache" rmdir /s /q "%LOCALAPPDATA%\ZELVOStreamPlayerInstallerCache"
echo Cache do instalador apagado. Rode o instalador novamente.
pause
