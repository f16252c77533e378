@echo off
"%~dp0SUPORTE_ZELVO_R41.exe" verificar-ambiente
pause
