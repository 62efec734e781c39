# The first session of a fresh prefix can end its boot with two service
# managers, and then no service (RpcSs above all, which COM's local servers
# need) starts. A second session starts clean: restart the persistent
# wineserver once after the boot, with its streams detached, and warm it up.
wineserver -k </dev/null >/dev/null 2>&1 || true
wineserver -w </dev/null >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit 0 </dev/null >/dev/null 2>&1
