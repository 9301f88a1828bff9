#!/usr/bin/env bash
# The newsletter templates a responsive-email framework ships (npm package
# foundation-emails), unpacked into the build tree for bench/web's pages
# benchmark and for trying `zarn-mail FILE.eml` on real newsletters. Never
# committed.
set -euo pipefail
build_dir=$2
version=2.5.1
dest="$build_dir/third_party/foundation-emails"
if [ -f "$dest/.version" ] && [ "$(cat "$dest/.version")" = "$version" ]; then exit 0; fi
command -v npm >/dev/null || { echo "setup: npm is missing; skipping the newsletter templates"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The templates only feed a benchmark: a registry that cannot be reached
# skips them rather than failing the setup.
if ! (cd "$work" && npm pack --silent "foundation-emails@$version" >/dev/null 2>&1); then
  echo "setup: could not fetch the newsletter templates; skipping them"
  exit 0
fi
tar -xzf "$work/foundation-emails-$version.tgz" -C "$work"
rm -rf "$dest"
mkdir -p "$dest"
# The templates with their style sheet inlined, as a newsletter arrives.
cp -r "$work/package/.download/templates" "$dest/templates"
echo "$version" > "$dest/.version"
