#!/bin/sh
# The update test's signing, on the build machine: a fresh minisign key pair
# (no password; it signs only this test's package and lives in the build
# folder), the package's prehashed ("ED") signature, and both as the updater
# reads them: Base64 of the whole file, without a line break.
#   sign_update.sh <package> <output folder>
set -eu
package=$1
out=$2
mkdir -p "$out"
minisign -G -f -W -p "$out/update-key.pub" -s "$out/update-key.sec" >/dev/null
minisign -S -s "$out/update-key.sec" -m "$package" -x "$out/package.minisig" \
  -t "Nimbra 1.1.0 (update flow test)" >/dev/null
base64 -w0 "$out/update-key.pub" >"$out/update-key.pub.b64"
base64 -w0 "$out/package.minisig" >"$out/package.minisig.b64"
