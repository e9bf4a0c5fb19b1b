# Installs the Debian packages named as arguments when any is missing (needs root once).
# Sourced by the build scripts.
ensure_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The statistics draw their charts with Qt Charts (which needs Qt's OpenGL module to build) and
# write workbooks with libxlsxwriter. Server passwords are kept through QtKeychain. The
# benchmark measures the server's limits through libpq itself (libpq-dev). Site photos take
# their date from the camera's EXIF through libexif.
BUILD_PACKAGES=(build-essential cmake ninja-build qt6-base-dev libqt6sql6-sqlite libsqlite3-dev
    qt6-charts-dev libqt6opengl6-dev libxlsxwriter-dev qtkeychain-qt6-dev libpq-dev libexif-dev)
# libqt6sql6-psql is Qt's driver for the office's database server; qt6-image-formats-plugins
# reads WebP and TIFF photos.
RUN_PACKAGES=(fonts-noto-cjk fonts-liberation2 poppler-utils qt6-translations-l10n libqt6sql6-psql
    qt6-image-formats-plugins)
# The printing test runs its own private CUPS scheduler (cups, cups-client).
# appstream and desktop-file-utils validate the AppStream metadata and the menu entry.
# python3-openpyxl reads the exported workbooks back, as another program would.
# The server tests run a private PostgreSQL cluster (postgresql), one of them with TLS and a
# certificate made by openssl.
TEST_PACKAGES=(xvfb xauth clang-format clang-tidy cups cups-client appstream desktop-file-utils
    python3-openpyxl postgresql openssl)
# The benchmark's server rows run on a private PostgreSQL cluster, as the server tests do.
BENCH_PACKAGES=(postgresql)
# The Debian package and its checks: dpkg-shlibdeps (dpkg-dev) and file find the libraries the
# program links; the desktop entry, the AppStream metadata and the package itself are validated.
PACKAGE_PACKAGES=(dpkg-dev file desktop-file-utils appstream lintian)
# The fuzz targets are built with clang and link libFuzzer from compiler-rt.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

configure_and_build() {
    local root="$1"
    cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$root/build" -j "$(nproc)"
}
