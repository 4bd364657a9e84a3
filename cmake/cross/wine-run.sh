#!/bin/sh
# wine-run.sh WINE STATE PROGRAM [ARGUMENT...]
# Runs one Windows program of the cross build under Wine: in the prefix that the test run set
# up (the first line of STATE, written by WinePrefix.cmake), otherwise in the caller's
# WINEPREFIX. Wine's debug channels stay quiet unless WINEDEBUG says otherwise. The program's
# exit code is passed through.
wine=$1
state=$2
shift 2
if [ -s "$state" ]; then
  WINEPREFIX=$(head -n 1 "$state")
  export WINEPREFIX
fi
WINEDEBUG=${WINEDEBUG:--all}
export WINEDEBUG
exec "$wine" "$@"
