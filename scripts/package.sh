#!/usr/bin/env bash
# Builds the Debian package (a release build without the tests, stripped) and prints its path:
#   build-package/lumarel_<version>-1_<arch>.deb
# Install it with: apt-get install ./build-package/lumarel_*.deb
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/deps.sh"
# dpkg-shlibdeps (dpkg-dev) and file find the libraries the program links.
ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
out="$root/build-package"
desktop-file-validate "$root/data/lumarel.desktop"
# --no-net: the build has no network; the screenshot's address is checked where it is published.
appstreamcli validate --no-net --pedantic "$root/data/lumarel.metainfo.xml"
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMAREL_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$out" -j "$(nproc)"
(cd "$out" && cpack -G DEB >/dev/null)
deb="$(ls -t "$out"/lumarel_*.deb | head -1)"
dpkg-deb --field "$deb" Package Version Depends Recommends
# Debian's own checks: no error and no warning may remain.
lintian --fail-on error,warning --display-level ">=warning" "$deb"
echo "lintian: no errors or warnings"
echo "Package: $deb"
