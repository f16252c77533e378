@echo off
title ZELVO Stream Player - Atualizar Atalhos
"%~dp0GERAR_ATALHOS_ZELVO.exe"
echo.
pause
