# The printer bed: the virtual printer "NivoPrinter" on Wine's PostScript
# driver, its port a pipe to the bed's driver (nivo_port.sh), which renders
# each job's pages with Ghostscript (installed by the installer stand-in, which
# is also registered as the printer's installer); an ordinary default printer
# "Bed Printer" whose port is a file; and the test document type ".nvt" whose
# shell "print" verb prints the document's text on the default printer.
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
