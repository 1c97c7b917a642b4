# Shared by the scripts (sourced, not run): Debian packages and the build.

# What building the programs and their package needs from Debian 12 (package.sh installs these
# alone: no server, no office suite). libzip reads the spreadsheets the import takes, libxlsxwriter
# writes the .xlsx exports.
TLVX_BUILD_PACKAGES=(
    firebird-dev libfbclient2
    qt6-base-dev qt6-charts-dev libqt6opengl6-dev cmake g++ make
    libcurl4-openssl-dev libsimpleini-dev
    libzip-dev libxlsxwriter-dev pkgconf
    dpkg-dev file
)
# What the tests add: the private server and isql, the compiler cache and Ninja, Qt's Russian
# texts the screens are checked with, the package checks' validators, and LibreOffice for the CSV
# export test.
TLVX_TEST_PACKAGES=(
    firebird3.0-server firebird3.0-utils
    ninja-build ccache
    qt6-translations-l10n
    desktop-file-utils appstream man-db lintian
    libreoffice-calc-nogui
)
# What the demo adds: the embedded engine (or a private server) and isql for its database, and
# Qt's Russian texts.
TLVX_DEMO_PACKAGES=(
    firebird3.0-server firebird3.0-utils
    qt6-translations-l10n
)

# 20 letters and digits; no SIGPIPE games under pipefail.
random_password() {
    local s=""
    while [ ${#s} -lt 20 ]; do
        s+=$(head -c 48 /dev/urandom | base64 -w0 | tr -dc 'A-Za-z0-9')
    done
    echo "${s:0:20}"
}

tlvx_die() { echo "$(basename "$0"): $*" >&2; exit 1; }
tlvx_say() { echo "$(basename "$0"): $*" >&2; }

# Installs the packages that are missing; apt-get update only when something is. Arguments: the
# lists "build", "test", "demo" (by default the build's alone), or package names.
tlvx_ensure_packages() {
    local wanted=() missing=() p
    [ $# -gt 0 ] || set -- build
    for p in "$@"; do
        case $p in
        build) wanted+=("${TLVX_BUILD_PACKAGES[@]}") ;;
        test) wanted+=("${TLVX_TEST_PACKAGES[@]}") ;;
        demo) wanted+=("${TLVX_DEMO_PACKAGES[@]}") ;;
        *) wanted+=("$p") ;;
        esac
    done
    for p in "${wanted[@]}"; do
        if [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" != installed ]; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    tlvx_say "installing ${missing[*]}"
    local as_root=()
    if [ "$(id -u)" != 0 ]; then
        command -v sudo >/dev/null || tlvx_die "not root and no sudo: install ${missing[*]} first"
        as_root=(sudo)
    fi
    local apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
    "${as_root[@]}" "${apt[@]}" update
    "${as_root[@]}" "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
}

# Configures build/ (or $TLVX_BUILD_DIR; Ninja when there is one, unless the folder already has
# a generator) and builds the given targets, or everything.
tlvx_build() {
    local dir=${TLVX_BUILD_DIR:-build}
    local gen=()
    if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then
        gen=(-G Ninja)
    fi
    # Rebuilds of the same sources (a second build folder, a fresh clone) come from the compiler
    # cache; paths below the tree are hashed relative to it, so any checkout shares the cache.
    if [ ! -f "$dir/CMakeCache.txt" ] && [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null; then
        gen+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    # (Debug information of a hit may then name the other checkout's folder.)
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
    # TLVX_CMAKE_ARGS: more -D settings for this folder (the package's build flags).
    cmake -S . -B "$dir" "${gen[@]}" ${TLVX_CMAKE_ARGS[@]+"${TLVX_CMAKE_ARGS[@]}"}
    local targets=()
    [ $# -eq 0 ] || targets=(--target "$@")
    cmake --build "$dir" -j2 "${targets[@]}"
}
