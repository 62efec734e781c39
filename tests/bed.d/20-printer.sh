# The printer bed: "NivoPrinter" on Wine's PostScript driver (installed by the
# installer stand-in, which is also registered as the printer's installer), an
# ordinary default printer "Bed Printer", and the test document type ".nvt"
# whose shell "print" verb hands the document to the driver stand-in.
# The Spooler service stays as Wine has it.
wine "$BIN/nivo_install.exe" </dev/null >/dev/null 2>&1
wine "$BIN/nivo_install.exe" --printer "Bed Printer" --default </dev/null >/dev/null 2>&1
nivo_win_bin=$(winepath -w "$BIN" 2>/dev/null)
wine reg add 'HKCU\SOFTWARE\Tavorin\NivoPrinter' /v Path /d "\"$nivo_win_bin\\nivo_install.exe\"" /f \
  </dev/null >/dev/null 2>&1
for view in 32 64; do
  wine reg add 'HKCR\.nvt' /ve /d NivoTestDoc /f /reg:$view </dev/null >/dev/null 2>&1
  wine reg add 'HKCR\NivoTestDoc\shell\print\command' /ve /f /reg:$view \
    /d "\"$nivo_win_bin\\nivo_driver.exe\" --print \"%1\"" </dev/null >/dev/null 2>&1
done
unset nivo_win_bin
