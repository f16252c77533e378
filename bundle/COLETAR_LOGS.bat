@echo off
"%~dp0SUPORTE_ZELVO_R41.exe" coletar-logs
pause
