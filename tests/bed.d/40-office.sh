# The Office stand-ins as local automation servers under the real ProgIDs
# (POWERPNT, WINWORD and EXCEL programs in the bin folder), in both registry
# views; WordPad's stand-in under "App Paths\WORDPAD.EXE" with a
# %ProgramFiles% reference, copied into both program-files folders; and where
# the reader and WordPad stand-ins find the printer driver stand-in. The PDF
# readers are registered by the tests that want them.
office_bin=$(winepath -w "$BIN" 2>/dev/null)
office_reg=$(mktemp "$DOCCONV_BED/office.XXXXXX.reg")
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n'
  for entry in "PowerPoint.Application {6A1F3C2E-7B4D-4E21-9C3A-2F5B8D0E1A01} POWERPNT.exe" \
               "Word.Application {6A1F3C2E-7B4D-4E21-9C3A-2F5B8D0E1A02} WINWORD.exe" \
               "Excel.Application {6A1F3C2E-7B4D-4E21-9C3A-2F5B8D0E1A03} EXCEL.exe"; do
    # (read, not set --: this file is sourced and must keep the caller's arguments)
    read -r office_progid office_clsid office_exe <<<"$entry"
    exe_path=$(printf '%s\\%s' "$office_bin" "$office_exe" | sed 's/\\/\\\\/g')
    printf '[HKEY_CLASSES_ROOT\\%s\\CLSID]\r\n@="%s"\r\n\r\n' "$office_progid" "$office_clsid"
    printf '[HKEY_CLASSES_ROOT\\CLSID\\%s]\r\n@="%s"\r\n\r\n' "$office_clsid" "$office_progid"
    printf '[HKEY_CLASSES_ROOT\\CLSID\\%s\\ProgID]\r\n@="%s"\r\n\r\n' "$office_clsid" "$office_progid"
    printf '[HKEY_CLASSES_ROOT\\CLSID\\%s\\LocalServer32]\r\n@="%s"\r\n\r\n' "$office_clsid" "$exe_path"
  done
  driver_path=$(printf '%s\\nivo_driver.exe' "$office_bin" | sed 's/\\/\\\\/g')
  printf '[HKEY_CURRENT_USER\\Software\\NivoStandins]\r\n"DriverPath"="%s"\r\n\r\n' "$driver_path"
} >"$office_reg"
for view in 32 64; do
  wine reg import "$(winepath -w "$office_reg" 2>/dev/null)" /reg:$view </dev/null >/dev/null 2>&1
done
# REG_EXPAND_SZ, as Windows registers WordPad: the module expands it.
for view in 32 64; do
  wine reg add 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\WORDPAD.EXE' /ve /t REG_EXPAND_SZ \
    /d '%ProgramFiles%\NivoStandins\wordpad.exe' /f /reg:$view </dev/null >/dev/null 2>&1
done
for pf in "Program Files" "Program Files (x86)"; do
  mkdir -p "$WINEPREFIX/drive_c/$pf/NivoStandins"
  cp "$BIN/wordpad.exe" "$WINEPREFIX/drive_c/$pf/NivoStandins/wordpad.exe"
done
rm -f "$office_reg"
unset office_bin office_reg office_progid office_clsid office_exe exe_path driver_path entry view pf
