#!/usr/bin/env bash
# Builds the Debian source package and the binary packages clacker and clacker-paper from the
# commit checked out, as a packager builds a release: the upstream tarball of HEAD without
# debian/, unpacked, debian/ added, dpkg-buildpackage -us -uc; then lintian --pedantic on the
# .changes, source included, which must find nothing. DEB_BUILD_OPTIONS applies as usual
# (nocheck, parallel=N).
#   scripts/package.sh [DIR]    (default: build-package/ in the checkout)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/build-package}"

"$root/scripts/install-deps.sh" package
version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
upstream="${version%-*}"
tree="$out/clacker-$upstream"
rm -rf "$out"
mkdir -p "$out"
git -C "$root" archive --format=tar --prefix="clacker-$upstream/" HEAD -- . ':!debian' |
  gzip -9n >"$out/clacker_$upstream.orig.tar.gz"
tar -xzf "$out/clacker_$upstream.orig.tar.gz" -C "$out"
git -C "$root" archive --format=tar HEAD debian | tar -x -C "$tree"

(cd "$tree" && dpkg-buildpackage -us -uc) >"$out/build.log" 2>&1 || {
  tail -n 40 "$out/build.log"
  echo "package.sh: dpkg-buildpackage failed (the whole log: $out/build.log)" >&2
  exit 1
}
changes="$(ls "$out"/clacker_"$version"_*.changes)"
lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$changes"
echo "Built in $out and passed by lintian --pedantic:"
(cd "$out" && ls -- *.dsc *.deb)
