# Shared settings and steps of the Wine tools; sourced, not run.
#
# KESTROVA_OPT         where install puts what Debian's packages do not
#                      (default /opt/kestrova): the backported qemu-i386, the
#                      fault fixer preloaded into emulated processes and the
#                      i386 probe.
# KESTROVA_WINEPREFIX  the one Wine prefix that every tool shares (default
#                      build/wineprefix in the repository). Creating one takes
#                      seconds and over a gigabyte, so every test, the demo and
#                      the benchmarks use the same.
# KESTROVA_I386        how run32 runs Wine's 32-bit loader: "auto" (the
#                      default) runs it natively where this kernel executes
#                      i386 programs and through qemu-i386 where it does not;
#                      "native" or "qemu" forces one way, so that the tools'
#                      tests prove both on any machine that has both.
# KESTROVA_I386_PROBE  the static i386 program whose exit status says whether
#                      this kernel executes i386 programs (built by install;
#                      the tools' tests point it at one the kernel refuses).
#
# Every tool runs Wine inside a session (tools/wine/session): one persistent
# wineserver for the prefix, owned by the session from start to end.

kestrova_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
: "${KESTROVA_OPT:=/opt/kestrova}"
: "${KESTROVA_WINEPREFIX:=$kestrova_root/build/wineprefix}"
: "${KESTROVA_I386:=auto}"
KESTROVA_QEMU_I386="$KESTROVA_OPT/qemu/usr/bin/qemu-i386"
KESTROVA_I386_PROBE_BUILT="$KESTROVA_OPT/bin/kestrova-i386-probe"  # where build-helpers puts it
: "${KESTROVA_I386_PROBE:=$KESTROVA_I386_PROBE_BUILT}"
# ld.so expands $LIB per process class: lib/i386-linux-gnu or lib/x86_64-linux-gnu.
KESTROVA_SIGFIX="$KESTROVA_OPT/\$LIB/kestrova-sigfix.so"
export KESTROVA_OPT KESTROVA_WINEPREFIX KESTROVA_I386

# Quiet, and no downloads or dialogs: without Mono and Gecko Wine would offer
# to fetch them, and winedbg would hold a crashed program open.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winedbg.exe=d"
export WINEPREFIX="$KESTROVA_WINEPREFIX"

# --- 32-bit programs -----------------------------------------------------------

# Whether this kernel executes i386 programs itself; prints why not. The probe
# runs where an emulator that the system may have registered for i386 binaries
# does not count: in a namespace with a binfmt_misc instance of its own, when
# the kernel offers one. It cannot hang; the timeout only guards the exec.
kestrova_kernel_runs_i386() {
    [ -x "$KESTROVA_I386_PROBE" ] || {
        echo "the i386 probe $KESTROVA_I386_PROBE is missing; run tools/install-deps"
        return 1
    }
    local status=0
    if unshare --user --map-root-user --mount --fork true 2>/dev/null; then
        timeout 20 unshare --user --map-root-user --mount --fork /bin/sh -c \
            'mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null; exec "$0"' \
            "$KESTROVA_I386_PROBE" </dev/null >/dev/null 2>&1 || status=$?
    else
        timeout 20 "$KESTROVA_I386_PROBE" </dev/null >/dev/null 2>&1 || status=$?
    fi
    [ "$status" = 42 ] && return 0
    echo "this kernel does not execute i386 programs (the probe ended with status $status, not 42)"
    return 1
}

# Whether the qemu path can work here; prints why not.
kestrova_qemu_ready() {
    [ -x "$KESTROVA_QEMU_I386" ] || { echo "no qemu-i386 at $KESTROVA_QEMU_I386; run tools/install-deps"; return 1; }
    [ -f "$KESTROVA_OPT/lib/i386-linux-gnu/kestrova-sigfix.so" ] || {
        echo "the fault fixer is not built under $KESTROVA_OPT; run tools/install-deps"
        return 1
    }
    local out
    out=$(unshare --user --map-root-user --mount --fork \
          /bin/sh -c 'mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc' 2>&1) || {
        echo "cannot give 32-bit programs a private binfmt_misc here: ${out:-unshare/mount refused}"
        return 1
    }
}

# Prints the way run32 runs 32-bit programs now, "native" or "qemu", or the
# reason there is none (status 1). A session decides it once
# (kestrova_decide_i386_path); here that answer stands while KESTROVA_I386
# and the probe are those it was decided under, and a caller that forces
# another way or another probe is answered afresh.
kestrova_i386_path() {
    if [ -n "${KESTROVA_I386_WAY:-}" ] && [ "${KESTROVA_I386_WAY_FOR:-}" = "$KESTROVA_I386 $KESTROVA_I386_PROBE" ]; then
        echo "$KESTROVA_I386_WAY"
        return 0
    fi
    kestrova_probe_i386_path
}

# Decides the way once, for the session and every tool it runs. Probing takes
# a few namespaces (tens of milliseconds), which every 32-bit program of a
# session would otherwise pay again. Only a way found is kept: without one,
# each caller says why for itself.
kestrova_decide_i386_path() {
    local way
    unset KESTROVA_I386_WAY KESTROVA_I386_WAY_FOR
    way=$(kestrova_probe_i386_path) || return 0
    KESTROVA_I386_WAY=$way
    KESTROVA_I386_WAY_FOR="$KESTROVA_I386 $KESTROVA_I386_PROBE"
    export KESTROVA_I386_WAY KESTROVA_I386_WAY_FOR
}

kestrova_probe_i386_path() {
    local native qemu
    case $KESTROVA_I386 in
        native)
            native=$(kestrova_kernel_runs_i386) || { echo "$native, and KESTROVA_I386=native rules out qemu-i386"; return 1; }
            echo native ;;
        qemu)
            qemu=$(kestrova_qemu_ready) || { echo "$qemu, and KESTROVA_I386=qemu rules out running natively"; return 1; }
            echo qemu ;;
        auto)
            if native=$(kestrova_kernel_runs_i386); then
                echo native
            elif qemu=$(kestrova_qemu_ready); then
                echo qemu
            else
                echo "$native, and qemu-i386 cannot stand in: $qemu"
                return 1
            fi ;;
        *)
            echo "KESTROVA_I386 is '$KESTROVA_I386'; it takes auto, native or qemu"
            return 1 ;;
    esac
}

# Runs a command (normally /usr/bin/wine ...) where 32-bit x86 programs run
# through qemu-i386: a user and mount namespace of its own with a private
# binfmt_misc instance, so nothing is registered outside. Only the emulated
# process gets the fault fixer, through qemu's guest environment.
kestrova_in_ns32() {
    QEMU_SET_ENV="LD_PRELOAD=$KESTROVA_SIGFIX" KESTROVA_QEMU_I386="$KESTROVA_QEMU_I386" \
        unshare --user --map-root-user --mount --fork /bin/sh -ec '
            mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
            # i386 ELF executables and shared objects; F opens the emulator now,
            # so the registration holds whatever the program later sees as /.
            printf "%s" ":kestrova-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:$KESTROVA_QEMU_I386:F" \
                > /proc/sys/fs/binfmt_misc/register
            exec "$@"' kestrova-ns32 "$@"
}

# kestrova_wine32 PATH COMMAND...: runs a Wine command the way PATH says.
kestrova_wine32() {
    local path=$1
    shift
    if [ "$path" = native ]; then "$@"; else kestrova_in_ns32 "$@"; fi
}

# --- the session's server ------------------------------------------------------

# True inside a session for the prefix in use (tools/wine/session exports it).
kestrova_in_session() {
    [ "${KESTROVA_WINE_SESSION:-}" = "$KESTROVA_WINEPREFIX" ]
}

# Prints the pid of the wineserver that serves the prefix: the holder of the
# lock in the prefix's server directory, which Wine keeps under a directory
# named in the prefix's "wineserver" file (Debian's Wine) or /tmp/.wine-UID.
# Status 1 when no server holds it.
kestrova_server_pid() {
    local base dir lock inode pid
    if [ -f "$KESTROVA_WINEPREFIX/wineserver" ]; then
        base=/tmp/$(cat "$KESTROVA_WINEPREFIX/wineserver")
    else
        base=/tmp/.wine-$(id -u)
    fi
    # server-DEVICE-INODE of the prefix directory, in hex.
    dir=$(stat -c '%d %i' "$KESTROVA_WINEPREFIX" 2>/dev/null) || return 1
    # shellcheck disable=SC2086  # two numbers, split on purpose
    lock="$base/$(printf 'server-%x-%x' $dir)/lock"
    inode=$(stat -c %i "$lock" 2>/dev/null) || return 1
    pid=$(awk -v inode="$inode" '$2 == "POSIX" && $4 == "WRITE" { n = split($6, id, ":"); if (id[n] == inode) { print $5; exit } }' /proc/locks)
    [ -n "$pid" ] || return 1
    case $(readlink "/proc/$pid/exe" 2>/dev/null) in
        /usr/lib/wine/wineserver32 | /usr/lib/wine/wineserver64) echo "$pid" ;;
        *) return 1 ;;
    esac
}

# Says, and fails, when the session's server no longer serves the prefix: a
# program that found none would start one of Wine's own, which shuts down a
# moment after its last program and may be caught shutting down by the next.
kestrova_session_server_alive() {
    local pid
    pid=$(kestrova_server_pid) && [ "$pid" = "${KESTROVA_WINE_SERVER:-}" ] && return 0
    echo "kestrova: the Wine server of this session (pid ${KESTROVA_WINE_SERVER:-?}) no longer serves $KESTROVA_WINEPREFIX${pid:+ (pid $pid does)}" >&2
    return 1
}

# Ends the prefix's server, if one runs, with every Wine program of the prefix,
# and returns once it is gone. -k has the server end its programs, save the
# registry and exit (its status is 1 when none runs, which is fine here); -w
# waits until the server has exited, without a timeout of its own.
kestrova_stop_server() {
    /usr/bin/wineserver -k </dev/null >/dev/null 2>&1 || true
    /usr/bin/wineserver -w </dev/null >/dev/null 2>&1
}

# Creates the shared prefix when it is not ready. Runs inside the session lock
# before the session's server starts: Wine starts a server of its own for
# wineboot, and -w waits until that one has saved the registry and exited.
kestrova_ensure_prefix() {
    local marker="$KESTROVA_WINEPREFIX/.kestrova-ready" path status=0
    [ -f "$marker" ] && return 0
    echo "kestrova: creating the Wine prefix $KESTROVA_WINEPREFIX (once)" >&2
    rm -rf "$KESTROVA_WINEPREFIX"
    mkdir -p "$(dirname "$KESTROVA_WINEPREFIX")"
    # Through the 32-bit loader where 32-bit programs run, so both halves of
    # the WoW64 prefix are set up; else the 64-bit half alone, left unmarked
    # so that it is made whole once 32-bit programs can run.
    if path=$(kestrova_i386_path); then
        kestrova_wine32 "$path" /usr/bin/wine wineboot --init </dev/null >/dev/null 2>&1 || status=$?
    else
        path=none
        /usr/lib/wine/wine64 wineboot --init </dev/null >/dev/null 2>&1 || status=$?
    fi
    /usr/bin/wineserver -w </dev/null >/dev/null 2>&1
    if [ "$status" != 0 ] || [ ! -d "$KESTROVA_WINEPREFIX/drive_c/windows/system32" ]; then
        echo "kestrova: wineboot did not create $KESTROVA_WINEPREFIX (status $status)" >&2
        return 1
    fi
    [ "$path" = none ] && return 0
    [ -d "$KESTROVA_WINEPREFIX/drive_c/windows/syswow64" ] || {
        echo "kestrova: wineboot left $KESTROVA_WINEPREFIX without its 32-bit half" >&2
        return 1
    }
    touch "$marker"
}

# Starts the session's server: persistent (-p), so it outlives every program
# of the session and never begins a shutdown that a program could meet. It
# detaches once it holds the prefix's server lock, so a program started after
# it connects to it. Its streams go to /dev/null, not to any pipe a caller
# reads to its end. Then Wine's own background programs (services.exe,
# explorer.exe, ...), which the first program would otherwise start with its
# own standard streams, start here, detached the same way.
kestrova_start_server() {
    local status=0
    /usr/bin/wineserver -p </dev/null >/dev/null 2>&1 || status=$?
    case $status in
        0) ;;
        2) echo "kestrova: a Wine server that no session started runs for $KESTROVA_WINEPREFIX" >&2; return 1 ;;
        *) echo "kestrova: the Wine server did not start (status $status)" >&2; return 1 ;;
    esac
    KESTROVA_WINE_SERVER=$(kestrova_server_pid) || {
        echo "kestrova: the Wine server started but does not serve $KESTROVA_WINEPREFIX" >&2
        return 1
    }
    /usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1 || {
        echo "kestrova: Wine's cmd.exe did not run in $KESTROVA_WINEPREFIX" >&2
        return 1
    }
}
