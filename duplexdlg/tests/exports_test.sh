#!/bin/bash
# The library lets out exactly its seven exports and its entry.
set -u
want="DiskFulErrorDialog DllMain FRegisterBitmapControl FRegisterBitmapControlMP MemfullErrorDialog OpenDuplexDlg OpenDuplexDlgMP RawWarningDialog"
got=$(nm -D --defined-only "$1" | awk '{print $3}' | sort | tr '\n' ' ' | sed 's/ $//')
[ "$got" = "$want" ] && echo PASS && exit 0
echo "FAIL: exports are: $got"
exit 1
