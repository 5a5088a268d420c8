#!/usr/bin/env bash
# Checks the Debian package the way a station receives it. Builds it, reads its control
# fields, validates the menu entry, unpacks it into a scratch root and, from another folder
# with the build folder moved out of reach: converts a HEX image with the installed
# hex2bin.exe, programs it into the installed devsim with the installed m256prog-cli (when
# the package has one) and compares the flash, and starts the installed window the way a
# terminal and the menu do, to see it take its converter from the installed folder and hand
# the dialog the operator's folder. As root it then installs the package with apt-get,
# removes it, and checks that nothing of it stays behind. Any failure fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
source_tree=$PWD
version=$(sed -n 's/^project(.* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=build/m256prog_${version}_$(dpkg --print-architecture).deb
hidden=build.out-of-reach  # where the build folder waits while the unpacked package runs
success="Программирование успешно завершено."

fail() { echo "package check: FAILED: $*" >&2; exit 1; }
reaped() {
    local i
    for i in "${!children[@]}"; do [ "${children[i]}" != "$1" ] || unset 'children[i]'; done
}
say() { echo "package check: $*"; }

[ ! -e "$hidden" ] || fail "$hidden is left from an interrupted check; move it back to build"
[ -n "$version" ] || fail "no VERSION in project() of CMakeLists.txt"

tmp=$(mktemp -d)
children=()  # started and not yet waited for
apt_installed=no
cleanup() {
    local pid
    for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
    if [ -e "$source_tree/$hidden" ] && [ ! -e "$source_tree/build" ]; then
        mv "$source_tree/$hidden" "$source_tree/build"
    fi
    if [ "$apt_installed" = yes ]; then
        DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq m256prog >/dev/null 2>&1 || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

rm -f "$deb"
bash scripts/package.sh
[ -f "$deb" ] || fail "scripts/package.sh made no $deb"
say "built $deb"

# Control fields: the version from CMakeLists.txt, dependencies from dpkg-shlibdeps.
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"
for field in Maintainer Description Section; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "no $field field"
done
head -n1 packaging/changelog | grep -q "^m256prog ($version) " ||
    fail "packaging/changelog has no entry for $version at its top"
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libc6 (>=' <<<"$depends" || fail "Depends was not computed from the libraries: $depends"

root=$tmp/root
dpkg-deb -x "$deb" "$root"
prefix=$root/usr
programs=$prefix/lib/m256prog
for file in bin/m256prog lib/m256prog/m256prog lib/m256prog/hex2bin.exe lib/m256prog/devsim \
            share/applications/m256prog.desktop share/icons/hicolor/scalable/apps/m256prog.svg \
            share/icons/hicolor/48x48/apps/m256prog.png share/doc/m256prog/README.md \
            share/doc/m256prog/copyright share/doc/m256prog/changelog.gz \
            share/man/man1/m256prog.1.gz; do
    [ -f "$prefix/$file" ] || fail "the package has no /usr/$file"
done
desktop-file-validate "$prefix/share/applications/m256prog.desktop"
# PNG header: width and height, 4 bytes each, from byte 16.
[ "$(od -An -tx1 -j16 -N8 "$prefix/share/icons/hicolor/48x48/apps/m256prog.png" | tr -d ' \n')" = \
  0000003000000030 ] || fail "the PNG icon is not 48 x 48"
for program in "$programs"/*; do
    ! readelf -d "$program" | grep -E '\((RPATH|RUNPATH)\)' || fail "$program carries a library path"
done
say "contents, control fields and the menu entry are in order"

cli=$prefix/bin/m256prog-cli
[ ! -e "$cli" ] || [ -x "$programs/m256prog-cli" ] || fail "/usr/bin/m256prog-cli has no program behind it"

# From here on nothing of the build is reachable, and the programs run from another folder
# with a scratch home, so no settings of the machine's user are read or written.
mv build "$hidden"
operator=$tmp/operator
mkdir -p "$operator" "$tmp/home"
cd "$operator"
export HOME=$tmp/home
unset M256PROG_IMAGE_DIR

head -c 200000 /dev/urandom >expected.bin
objcopy -I binary -O ihex expected.bin image.hex
"$programs/hex2bin.exe" image.hex converted.bin >/dev/null
cmp expected.bin converted.bin || fail "the installed hex2bin.exe converted wrongly"
say "the installed hex2bin.exe converts a HEX image from another folder"

# Not --once: that closes the line right after the start byte's answer, and the hang-up can
# reach the programmer before it has seen the quiet gap that ends the reply.
"$programs/devsim" --flash-out flash.bin >devsim.out 2>&1 &
devsim=$!
children+=("$devsim")
port=""
for _ in $(seq 100); do
    port=$(sed -n 's/^devsim: port //p' devsim.out)
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || fail "the installed devsim printed no port: $(cat devsim.out)"
say "the installed devsim serves $port"

if [ -x "$cli" ]; then
    printf '%s\n\n%s\n"Port"="%s"\n"BaudRate"="115200"\n' "Windows Registry Editor Version 5.00" \
        '[HKEY_LOCAL_MACHINE\Software\Pelvorinth\ComPort1]' "$port" >settings.reg
    cli_rc=0
    timeout 300 "$cli" -p "$port" -b 115200 --settings "$operator/settings.reg" image.hex \
        >cli.out 2>&1 || cli_rc=$?
    [ "$cli_rc" -eq 0 ] || fail "m256prog-cli ended with $cli_rc: $(tail -n 20 cli.out)"
    grep -qF "$success" cli.out || fail "m256prog-cli did not report success: $(tail -n 20 cli.out)"
    kill -TERM "$devsim"
    wait "$devsim" || fail "devsim ended with $?: $(cat devsim.out)"
    reaped "$devsim"
    # The command line converts into a folder of its own and leaves no binary beside the source.
    [ ! -e image.bin ] || fail "m256prog-cli left image.bin beside image.hex"
    cmp -n 200000 expected.bin flash.bin || fail "the flash differs from the image"
    say "the installed m256prog-cli converted and programmed the image into devsim"
else
    kill -TERM "$devsim"
    wait "$devsim" || fail "devsim ended with $? on SIGTERM: $(cat devsim.out)"
    reaped "$devsim"
    say "SKIPPED: the package has no m256prog-cli, so no image was programmed through it"
fi

# The window, started from FOLDER with ARGS as the installed command: it must be running
# in the folder that holds hex2bin.exe, have been handed EXPECTED as the dialog's folder,
# and hold no file of the source or build tree.
check_window() {
    local folder=$1 expected=$2
    shift 2
    (cd "$folder" && exec env QT_QPA_PLATFORM=offscreen PATH="$prefix/bin:$PATH" "$@") \
        >"$tmp/window.out" 2>&1 &
    local window=$!
    children+=("$window")
    local exe=""
    for _ in $(seq 100); do
        exe=$(readlink "/proc/$window/exe" || true)
        [ "$exe" = "$programs/m256prog" ] && break
        sleep 0.1
    done
    [ "$exe" = "$programs/m256prog" ] || fail "$* did not start the window: $(cat "$tmp/window.out")"
    sleep 2  # the window is up and has read its settings
    kill -0 "$window" 2>/dev/null || fail "the window ended early: $(cat "$tmp/window.out")"
    [ "$(readlink "/proc/$window/cwd")" = "$programs" ] || fail "$* started the window elsewhere"
    [ -x "/proc/$window/cwd/hex2bin.exe" ] || fail "no hex2bin.exe in the window's folder"
    tr '\0' '\n' <"/proc/$window/environ" | grep -qxF "M256PROG_IMAGE_DIR=$expected" ||
        fail "$* did not hand the window $expected as the dialog's folder"
    ! grep -F "$source_tree" "/proc/$window/maps" || fail "the window maps a file of the source tree"
    ! find "/proc/$window/fd" -lname "$source_tree*" | grep . || fail "the window holds a file of the source tree"
    kill -TERM "$window"
    wait "$window" || true
    reaped "$window"
}
check_window "$operator" "$operator" m256prog
# shellcheck disable=SC2046  # the entry's Exec line has no field codes and splits into words
check_window / "$HOME" $(sed -n 's/^Exec=//p' "$prefix/share/applications/m256prog.desktop")
say "the installed window runs in its converter's folder, started from a terminal and from the menu"

cd "$source_tree"
mv "$hidden" build

if [ "$(id -u)" -ne 0 ]; then
    say "SKIPPED: installing with apt-get needs root"
elif dpkg-query -W -f='${db:Status-Status}' m256prog 2>/dev/null | grep -qv '^not-installed$'; then
    say "SKIPPED: m256prog is installed on this machine already; it is left as it is"
else
    apt_installed=yes
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "./$deb" >/dev/null
    dpkg-query -L m256prog >"$tmp/files"
    [ -x /usr/bin/m256prog ] || fail "apt-get installed no /usr/bin/m256prog"
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq m256prog >/dev/null
    apt_installed=no
    status=$(dpkg-query -W -f='${db:Status-Status}' m256prog 2>/dev/null || true)
    [ -z "$status" ] || [ "$status" = not-installed ] || fail "after removal m256prog is $status"
    # A folder other packages share stays; anything else of the package must be gone.
    while read -r path; do
        [ -e "$path" ] || [ -L "$path" ] || continue
        [ -d "$path" ] && [ ! -L "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1 && continue
        fail "apt-get remove left $path behind"
    done <"$tmp/files"
    say "apt-get installs the package and removes it without a trace"
fi
say "passed"
