#!/bin/sh
# The port of the bed's virtual printer "NivoPrinter": Wine's spooler runs
# this script on the Unix side with the job's PostScript on its standard
# input. With nivo_driver.exe beside it, it is the printer's driver: the
# driver's registry side runs under Wine (in the prefix of the program that
# printed, whose WINEPREFIX the spooler's child inherits), the pages are
# rendered here with Ghostscript.
bin=$(cd "$(dirname "$0")" && pwd)
dpi=96
work=$(mktemp -d "${TMPDIR:-/tmp}/nivo-job.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
cat >"$work/job.ps"
exec </dev/null >/dev/null 2>&1
driver() { wine "$bin/nivo_driver.exe" "$@"; }
# 0 and the picture extension when the job is to be rendered; otherwise the
# job was not ours or the driver's script has already played it.
ext=$(driver --take) || exit 0
ext=$(printf '%s' "$ext" | tr -d '\r\n')
case $ext in
  jpg) device="-sDEVICE=jpeg -dJPEGQ=90" out=page%03d.jpg ;;
  *) device=-sDEVICE=bmp16m out=page%03d.bmp ;;
esac
rendered=0
# shellcheck disable=SC2086
gs -q -dSAFER -dBATCH -dNOPAUSE -r$dpi -dTextAlphaBits=4 -dGraphicsAlphaBits=4 $device \
  -sOutputFile="$work/$out" "$work/job.ps" && rendered=1
driver --deliver "$work" "$rendered" "$dpi"
exit 0
