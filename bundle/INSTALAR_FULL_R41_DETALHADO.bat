@echo off
"%~dp0INSTALL_FULL_WINDOWS_R41.exe"
pause
