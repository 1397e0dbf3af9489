#!/bin/bash
# libkelduin.so defines exactly its eleven exports.
set -u
want="DevQueryPrintEx DllInitialize DrvAdvancedDocumentProperties DrvConvertDevMode DrvDeviceCapabilities
DrvDevicePropertySheets DrvDocumentProperties DrvDocumentPropertySheets DrvPrinterEvent DrvUpgradePrinter
PrinterProperties"
have=$(nm -D --defined-only "$1" | awk '{print $3}' | sort | tr '\n' ' ')
want=$(tr ' \n' '\n\n' <<<"$want" | grep -v '^$' | sort | tr '\n' ' ')
[ "$have" = "$want" ] || { echo "exports: $have"; echo "wanted:  $want"; exit 1; }
echo ok
