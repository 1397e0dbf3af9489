#!/bin/sh
# Writes a sample installation set and a Windows 95 machine root to install it on.
#     make-sample.sh ROOT BUILD
# ROOT: the machine root to make (QUORVEL_ROOT of the runs); BUILD: the build
# tree that holds pavlin32 and the spooler's fixture monitor. Needs mscompress
# (package mscompress) and the DejaVu fonts (fonts-dejavu-core).
set -eu
if [ $# -ne 2 ]; then
    echo "usage: make-sample.sh ROOT BUILD" >&2
    exit 2
fi
root=$1
build=$(cd "$2" && pwd)
fonts=/usr/share/fonts/truetype/dejavu
for need in "$build/installer/pavlin32" "$build/platform/spooler/win95/tests/libspool95_fixture_monitor.so" \
    "$build/platform/shell/tests/pe/V950.DLL" "$fonts/DejaVuSans.ttf" /usr/bin/mscompress; do
    if [ ! -e "$need" ]; then
        echo "make-sample.sh: $need is missing" >&2
        exit 1
    fi
done
crlf() { sed 's/$/\r/'; }

rm -rf "$root"
mkdir -p "$root/c/windows/system" "$root/registry" "$root/dev" "$root/d/QUORVEL/DISK1" "$root/d/QUORVEL/DISK2"
win=$root/c/windows
d1=$root/d/QUORVEL/DISK1
d2=$root/d/QUORVEL/DISK2

# The machine: Windows 95 (4.0 build 950), Simplified Chinese.
cat > "$root/machine.ini" <<'END'
[Version]
Platform=1
Major=4
Minor=0
Build=950
[Locale]
Language=0x0804
AnsiCodePage=936
END
crlf > "$win/WIN.INI" <<'END'
[windows]
load=qlold.exe
run=notepad.exe
[Devices]
END
crlf > "$win/SYSTEM.INI" <<'END'
[boot]
shell=Explorer.exe
[386Enh]
keyboard=*vkd
END
# The parallel port nodes the machine enumerates, one of them an ECP port on LPT2.
cat > "$root/registry/hklm.reg" <<'END'
REGEDIT4

[HKEY_LOCAL_MACHINE\Enum\BIOS\*PNP0400\0F]
"Class"="Ports"

[HKEY_LOCAL_MACHINE\Enum\Root\*PNP0401\0000]
"PortName"="LPT2"
END
: > "$root/dev/lpt1"
# The system's parallel-port VxD, of the version the installer replaces.
cp "$build/platform/shell/tests/pe/V950.DLL" "$win/system/lpt.vxd"

# The set's disks and their tag files.
: > "$d1/DISK1.TAG"
: > "$d2/DISK2.TAG"
crlf > "$d1/INSTALL.INF" <<'END'
; The sample installation set's setup script.
[PRIVATE.INI]
QUENSY.INI
[OEM.INF]
QL5380.INF
[PRINTERDRIVER]
PATH=
[DISK1]
"Quorvel Disk 1",DISK1.TAG
[DISK2]
"Quorvel Disk 2",DISK2.TAG
[NEEDED.DiskSpace]
600
[DeleteIni]
"3:QL Monitor or Manager"
21:WIN.INI,windows,load,00QLOLD.EXE,"Removed by Setup:"
[DEL.WIN.INI]
QL-5380N,,
[WRITEPRIVATE.INI]
QLPRINT.INI,Settings,Port,LPT1:
QLPRINT.INI,Settings,Model,QL-5380N
[REBOOTSYSTEM]
2
[VxD]
10QLBIDI.386
message=TRUE
setinf=1
[DIAGNOSTIC]
QLDIAG.EXE
[DEMOFILE]
file=1:QLDEMO.PRN
[InstVersion]
3.55
[TBSHOOTING]
1
[TRUETYPEFONTS]
FONTLIST=DejaVu_Sans,DejaVu_Serif
[NEEDED.SPACE]
DejaVu_Sans=1400,0
DejaVu_Serif=400,0
Tolberd_Help=20,0
[DejaVu_Sans.TrueType]
1:DEJAVUS.TTF,"0:DejaVu Sans",1:DEJAVUSB.TTF,"0:DejaVu Sans Bold"
[DejaVu_Serif.TrueType]
2:DEJAVUSE.TTF,"0:DejaVu Serif"
[INTERACTIVE]
FILELIST=Tolberd_Help
DEVICE=QLVIDEO
[Tolberd_Help.Interactive]
2:TOLBERD.HLP,0:help,2:TOLBERD.CNT,0:contents
END

models() {
    printf '"QL-5380N"=QL.INSTALL,LPTENUM\\QUORVELQL-5380N8D2F\r\n'
    printf '"QL-5380N 600"=QL600.INSTALL,LPTENUM\\QUORVELQL-5380N6003\r\n'
}
{
    printf '; The sample printer INF: one maker line per language, two models each.\r\n'
    printf '[Manufacturer]\r\n"Quorvel (English)"=Quorvel.ENU\r\n"Quorvel (Francais)"=Quorvel.FRC\r\n'
    printf '"Quorvel (Deutsch)"=Quorvel.DEU\r\n'
    for l in ENU FRC DEU; do
        printf '[Quorvel.%s]\r\n' $l
        models
    done
    crlf <<'END'
[QL.INSTALL]
CopyFiles=QL.VXD,QL.FILES,QL.UI
DriverFile=QL5380.DRV
HelpFile=QL5380.HLP
LanguageMonitor="Quorvel Language Monitor,QVLM.DLL"
DefaultDataType=RAW
[QL600.INSTALL]
CopyFiles=QL.VXD,QL.FILES,QL.UI
DriverFile=QL5380.DRV
HelpFile=QL5380.HLP
LanguageMonitor="Quorvel Language Monitor,QVLM.DLL"
DefaultDataType=RAW
[Printer1]
LanguageMonitor="Quorvel Language Monitor,QVLM.DLL"
[QL.VXD]
QLBIDI.386
[QL.FILES]
QL5380.DRV
QL5380.HLP
QVLM.DLL
QLDIAG.EXE
lpt.bz
QLDEMO.PRN
PAVLIN32.EXE
[QL.UI]
QLUI.DLL,QLUI.DL_
[SourceDisksFiles]
QLBIDI.386=1
QL5380.DRV=1
QL5380.HLP=1
QVLM.DLL=1
QLDIAG.EXE=1
lpt.bz=1
QLDEMO.PRN=1
PAVLIN32.EXE=1
QLUI.DL_=1
[PROGMAN.GROUPS]
Quorvel_Drucker,QUORVEL.GRP
[PROGMAN.GROUPS.ENU]
Quorvel_Printer.ENU,QUORVEL.GRP
[Quorvel_Printer.ENU]
"Printer Help",0xxxxWINHELP.EXE,3xxxxQL5380.HLP
[PROGMAN.GROUPS.DEU]
Quorvel_Drucker.DEU,QUORVEL.GRP
[Quorvel_Drucker.DEU]
"Drucker-Hilfe",0xxxxWINHELP.EXE,3xxxxQL5380.HLP
"Diagnose",3xxxxQLDIAG.EXE
END
} > "$d1/QL5380.INF"

# The driver's files: made up bytes, a few of them compressed as the set ships them.
head -c 20000 /dev/urandom > "$d1/QL5380.DRV"
printf 'Quorvel QL-5380N help\r\n' > "$d1/QL5380.HLP"
printf 'Quorvel bidirectional port driver\r\n' > "$d1/QLBIDI.386"
printf 'Quorvel diagnostics\r\n' > "$d1/QLDIAG.EXE"
printf '\033E\033&l0O sample page \014\033E' > "$d1/QLDEMO.PRN"
head -c 6000 /dev/urandom > "$d1/QLUI.DLL"
cp "$build/platform/spooler/win95/tests/libspool95_fixture_monitor.so" "$d1/QVLM.DLL"
# A copy of the program, not a link: it finds its set through its own path.
cp "$build/installer/pavlin32" "$d1/PAVLIN32.EXE"
chmod +x "$d1/PAVLIN32.EXE"
# The new VxD: a PE whose first two bytes are not "MZ", shipped compressed.
cp "$build/platform/shell/tests/pe/V950.DLL" "$d1/lpt.tmp"
printf 'QV' | dd of="$d1/lpt.tmp" bs=1 seek=0 count=2 conv=notrunc 2>/dev/null
mscompress "$d1/lpt.tmp"
mv "$d1/lpt.tmp_" "$d1/lpt.bz"
rm -f "$d1/lpt.tmp"
for f in QL5380.DRV QLDIAG.EXE; do
    mscompress "$d1/$f"
    mv "$d1/${f}_" "$d1/$(echo "$f" | sed 's/.$/_/')"
    mkdir -p "$root/originals"
    mv "$d1/$f" "$root/originals/$f"
done
mscompress "$d1/QLUI.DLL"
mv "$d1/QLUI.DLL_" "$d1/QLUI.DL_"
mkdir -p "$root/originals"
mv "$d1/QLUI.DLL" "$root/originals/QLUI.DLL"
# Fonts (one group on disk 2) and the help tool's files (on disk 2: each phase's copy goes
# from the lowest disk up, and the disks only ever step forward without a question).
cp "$fonts/DejaVuSans.ttf" "$d1/DEJAVUS.TTF"
cp "$fonts/DejaVuSans-Bold.ttf" "$d1/DEJAVUSB.TTF"
cp "$fonts/DejaVuSerif.ttf" "$d2/DEJAVUSE.TTF"
printf 'Tolberd troubleshooting help\r\n' > "$d2/TOLBERD.HLP"
printf ':Base TOLBERD.HLP\r\n' > "$d2/TOLBERD.CNT"
