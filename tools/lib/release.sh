# shellcheck shell=bash
# What a release package holds and how a commit's modules are built for it;
# sourced by tools/dist and tools/verify-rebuild, which define fail().
#
# A release never takes modules from a work tree's build directories: those
# may be older than HEAD, built from uncommitted changes, or configured with
# options of their owner. release_build exports the commit itself (git
# archive) and builds it with the presets and nothing else, so the modules are
# that commit's by construction, whatever the tree around them holds.

# The add-in's modules. Each is built for both widths by the CMake target of
# its name without ".xll"; a new module is one more entry here.
RELEASE_MODULES=(Kestrova.xll KestrovaSHA256.xll)
# Each width: its folder in the package, the preset that builds it, and the
# machine type in the PE header that its modules must carry
# (IMAGE_FILE_MACHINE_I386 and IMAGE_FILE_MACHINE_AMD64).
RELEASE_ARCHES=(x86 x64)
declare -A RELEASE_PRESET=([x86]=win32 [x64]=win64)
declare -A RELEASE_MACHINE=([x86]=332 [x64]=34404)
# The installer's custom action: a 32-bit DLL whatever the Windows, built by
# the x86 preset's target of this name, for commits that have the installer
# (it came after the first packages).
RELEASE_ACTION=KestrovaSetup
# The authorities a signature is verified against unless others are named.
RELEASE_CAFILE=/etc/ssl/certs/ca-certificates.crt

# pe_uint FILE OFFSET BYTES: the little-endian unsigned number there.
pe_uint() {
    local value
    value=$(od -An --endian=little -t "u$3" -j "$2" -N "$3" -- "$1" 2>/dev/null | tr -d ' \n')
    [ -n "$value" ] && echo "$value"
}

# pe_header FILE: sets pe_machine (the machine type) and pe_certificates (the
# size of the Authenticode certificate table; 0 when the image is not
# signed). Fails when FILE is not a PE image.
pe_header() {
    local file=$1 at magic directories count
    [ "$(head -c 2 -- "$file" 2>/dev/null)" = MZ ] || return 1
    at=$(pe_uint "$file" 60 4) || return 1
    [ "$(od -An -t x1 -j "$at" -N 4 -- "$file" | tr -d ' \n')" = 50450000 ] || return 1
    pe_machine=$(pe_uint "$file" $((at + 4)) 2) || return 1
    magic=$(pe_uint "$file" $((at + 24)) 2) || return 1
    case $magic in
        267) directories=$((at + 24 + 96)) ;;   # PE32
        523) directories=$((at + 24 + 112)) ;;  # PE32+
        *) return 1 ;;
    esac
    count=$(pe_uint "$file" $((directories - 4)) 4) || return 1
    pe_certificates=0
    if [ "$count" -gt 4 ]; then
        pe_certificates=$(pe_uint "$file" $((directories + 4 * 8 + 4)) 4) || return 1
    fi
}

machine_name() {
    case $1 in
        332) echo "i386 (32-bit)" ;;
        34404) echo "x86-64 (64-bit)" ;;
        *) printf 'machine type 0x%04x\n' "$1" ;;
    esac
}

# check_machine ARCH FILE: fails unless FILE is a PE image of ARCH's machine.
check_machine() {
    local what="$1/${2##*/}"
    pe_header "$2" || fail "$what is not a Windows module (no PE header)"
    [ "$pe_machine" = "${RELEASE_MACHINE[$1]}" ] ||
        fail "$what is built for $(machine_name "$pe_machine"), not for $(machine_name "${RELEASE_MACHINE[$1]}"): check the compilers the ${RELEASE_PRESET[$1]} preset finds"
}

# tool_version NAME PATH VERSION-LINE: one line of the toolchain record, with
# the Debian package that installed PATH where there is one.
tool_version() {
    local path package version
    path=$(realpath -- "$2" 2>/dev/null || echo "$2")
    # A tool that no package installed (or a system without dpkg) gets no
    # package named, and is no error.
    package=$(dpkg-query -S -- "$path" 2>/dev/null | sed -n '1s/: .*//p') || package=""
    version=${package:+$(dpkg-query -W -f '${Version}' -- "${package%%,*}" 2>/dev/null || true)}
    echo "$1: $3${version:+ (Debian package ${package%%,*} $version)}"
}

# release_verify FILE CAFILE SIGNER-SHA256: succeeds when FILE's signature,
# and its time-stamp if it has one, verify against the authorities in CAFILE
# and the signer's certificate has that SHA-256 (hex, without colons);
# osslsigncode's report goes to standard output.
release_verify() {
    osslsigncode verify -CAfile "$2" -TSA-CAfile "$2" -require-leaf-hash "sha256:$3" -in "$1"
}

# release_toolchain SOURCE: what built the configured presets under SOURCE,
# a line each: per width the compiler, the binutils it links with and the C
# runtime it links in; then CMake. Everything that may change the modules'
# bytes, and what a rebuild must match.
release_toolchain() {
    local arch compiler linker runtime version target ld linker_version runtime_path cmake cmake_version
    # Called as the left side of ||, this function runs without set -e: each
    # query that fails must say so, or a blank version would be recorded.
    for arch in "${RELEASE_ARCHES[@]}"; do
        compiler=$(head -n 1 "$1/build/${RELEASE_PRESET[$arch]}/compiler.txt") && [ -n "$compiler" ] || return 1
        version=$("$compiler" --version | head -n 1) && target=$("$compiler" -dumpmachine) || return 1
        tool_version "$arch compiler" "$compiler" "$version, target $target"
        ld=$("$compiler" -print-prog-name=ld) && linker=$(command -v "$ld") || return 1
        linker_version=$("$linker" --version | head -n 1) || return 1
        tool_version "$arch binutils" "$linker" "$linker_version"
        runtime=$("$compiler" -print-file-name=libmsvcrt.a) && runtime_path=$(realpath -- "$runtime") || return 1
        tool_version "$arch runtime" "$runtime" "mingw-w64 $runtime_path"
    done
    cmake=$(command -v cmake) && cmake_version=$(cmake --version | head -n 1) || return 1
    tool_version cmake "$cmake" "$cmake_version"
}

# release_build ROOT COMMIT DIR: builds every module of COMMIT (from the git
# repository ROOT) for both widths under DIR, as DIR/modules/ARCH/MODULE, and
# the installer's custom action, where the commit has one, as
# DIR/installer/KestrovaSetup.dll; writes the toolchain record to
# DIR/toolchain. DIR is reused when it already
# holds the build of the same tree by the same toolchain; anything else in it
# is replaced. Fails at the first module of another machine than its width.
release_build() {
    local root=$1 commit=$2 dir=$3 tree key arch module preset targets=()
    tree=$(git -C "$root" rev-parse --verify -q "$commit^{tree}") || fail "no commit $commit in $root"
    mkdir -p "$dir"
    exec 9>"$dir/.lock"
    flock 9

    # The environment's compiler and linker flags would reach the build, so
    # the build sees none: the presets alone decide.
    local clean=(env -u CFLAGS -u CXXFLAGS -u CPPFLAGS -u LDFLAGS -u RCFLAGS -u CMAKE_GENERATOR
                 -u CMAKE_BUILD_PARALLEL_LEVEL LC_ALL=C TZ=UTC
                 SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct "$commit")")
    rm -rf "$dir/src"
    mkdir "$dir/src"
    git -C "$root" archive --format=tar "$commit" | tar -x -C "$dir/src" || fail "cannot export $commit from $root"
    for arch in "${RELEASE_ARCHES[@]}"; do
        (cd "$dir/src" && "${clean[@]}" cmake --preset "${RELEASE_PRESET[$arch]}") >"$dir/configure.log" 2>&1 ||
            { tail -n 30 "$dir/configure.log" >&2; fail "configuring ${RELEASE_PRESET[$arch]} of $commit failed"; }
    done
    for arch in "${RELEASE_ARCHES[@]}"; do
        [ -s "$dir/src/build/${RELEASE_PRESET[$arch]}/compiler.txt" ] ||
            fail "the ${RELEASE_PRESET[$arch]} build of $commit does not say which compiler it uses (a commit older than these tools)"
    done
    release_toolchain "$dir/src" >"$dir/toolchain.new" || fail "cannot tell the versions of the tools that build $commit"
    key="tree $tree"$'\n'"$(cat "$dir/toolchain.new")"

    local reuse=1 action=""
    [ -f "$dir/src/installer/CMakeLists.txt" ] && action=$RELEASE_ACTION
    [ -f "$dir/key" ] && [ "$(cat "$dir/key")" = "$key" ] || reuse=0
    for arch in "${RELEASE_ARCHES[@]}"; do
        for module in "${RELEASE_MODULES[@]}"; do
            [ -f "$dir/modules/$arch/$module" ] || reuse=0
        done
    done
    [ -z "$action" ] || [ -f "$dir/installer/$action.dll" ] || reuse=0
    if [ $reuse = 1 ]; then
        echo "${0##*/}: the modules of tree $tree, built before by the same toolchain, from $dir" >&2
        for arch in "${RELEASE_ARCHES[@]}"; do
            for module in "${RELEASE_MODULES[@]}"; do check_machine "$arch" "$dir/modules/$arch/$module"; done
        done
        [ -z "$action" ] || check_machine x86 "$dir/installer/$action.dll"
    else
        rm -rf "$dir/key" "$dir/modules" "$dir/installer"
        for module in "${RELEASE_MODULES[@]}"; do targets+=(--target "${module%.xll}"); done
        for arch in "${RELEASE_ARCHES[@]}"; do
            preset=${RELEASE_PRESET[$arch]}
            echo "${0##*/}: building $preset from a clean export of $commit" >&2
            (cd "$dir/src" && "${clean[@]}" cmake --build --preset "$preset" -j2 "${targets[@]}") \
                >"$dir/build.log" 2>&1 ||
                { tail -n 30 "$dir/build.log" >&2; fail "building $preset of $commit failed"; }
            mkdir -p "$dir/modules/$arch"
            for module in "${RELEASE_MODULES[@]}"; do
                check_machine "$arch" "$dir/src/build/$preset/$module"
                cp "$dir/src/build/$preset/$module" "$dir/modules/$arch/"
            done
            # After the modules, whose machine says first what a wrong
            # toolchain did (the preset makes the action only for 32 bits).
            if [ -n "$action" ] && [ "$arch" = x86 ]; then
                (cd "$dir/src" && "${clean[@]}" cmake --build --preset "$preset" -j2 --target "$action") \
                    >"$dir/build.log" 2>&1 ||
                    { tail -n 30 "$dir/build.log" >&2; fail "building the installer's custom action of $commit failed"; }
                check_machine x86 "$dir/src/build/$preset/installer/$action.dll"
                mkdir -p "$dir/installer"
                cp "$dir/src/build/$preset/installer/$action.dll" "$dir/installer/"
            fi
        done
        printf '%s\n' "$key" >"$dir/key"
    fi
    mv "$dir/toolchain.new" "$dir/toolchain"
    exec 9>&-
}

# release_version DIR: the release's version of the build under DIR, as CMake
# took it from project(); each module carries a version of its own in its
# version resource (kestrova_module() in CMakeLists.txt).
release_version() {
    sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/src/build/${RELEASE_PRESET[${RELEASE_ARCHES[0]}]}/CMakeCache.txt"
}
