#!/usr/bin/env bash
# Authenticode signing (script/windows/sign, cmake/windows/signing.cmake),
# with a throwaway self-signed code-signing certificate made here: a program
# signed in place verifies with osslsigncode; Nimbra's installer built by
# makensis with the signing command is signed, and so is the uninstaller it
# installs (installed under Wine and checked there); the password appears in
# no output; a bad password signs nothing and leaves the file as it was;
# and an installer built without a certificate carries no signature.
# Usage: signing_test.sh PROGRAM.exe LOADER.dll UNSIGNED_INSTALLER.exe EMULATOR
set -euo pipefail

program=$1 loader=$2 unsigned_installer=$3 emulator=$4
root=$(cd "$(dirname "$0")/../../.." && pwd)
sign=$root/script/windows/sign
failures=0
check() {  # check NAME COMMAND...: runs it, counts a failure
  local name=$1
  shift
  if "$@"; then echo "ok: $name"; else echo "FAILED: $name" >&2; failures=$((failures + 1)); fi
}
verified() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1; }
unsigned() { ! osslsigncode verify -in "$1" >"$work/verify.log" 2>&1 && grep -q "No signature found" "$work/verify.log"; }
no_password_in() { ! grep -qF -- "$NIMBRA_SIGN_PASSWORD" "$1"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export NIMBRA_SIGN_PASSWORD="throwaway $RANDOM pass-phrase"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=Nimbra test signer" -addext "extendedKeyUsage=codeSigning" \
  -addext "keyUsage=digitalSignature" >/dev/null 2>&1
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/signer.p12" \
  -passout env:NIMBRA_SIGN_PASSWORD
export NIMBRA_SIGN_PKCS12=$work/signer.p12

# A program, signed in place.
cp "$program" "$work/nimbra.exe"
check "an unsigned program has no signature" unsigned "$work/nimbra.exe"
"$sign" "$work/nimbra.exe" >"$work/sign.log" 2>&1
check "the program verifies" verified "$work/nimbra.exe"
check "the signing output holds no password" no_password_in "$work/sign.log"

# A wrong password: an error, and the file as it was.
cp "$program" "$work/other.exe"
if NIMBRA_SIGN_PASSWORD=wrong "$sign" "$work/other.exe" >"$work/wrong.log" 2>&1; then
  check "a wrong password fails" false
else
  check "a wrong password leaves the file as it was" cmp -s "$program" "$work/other.exe"
fi

# The installer around the signed program, and the uninstaller it carries,
# as cmake/windows/installer.cmake builds them.
makensis -V2 -WX -NOCD -DNIMBRA_PROGRAM="$work/nimbra.exe" -DNIMBRA_LOADER="$loader" -DNIMBRA_VERSION=1.1.0 \
  -DNIMBRA_OUTPUT="$work/Nimbra-1.1.0-setup.exe" -DNIMBRA_SIGN_COMMAND="$sign" \
  "$root/packaging/windows/nimbra.nsi" >"$work/makensis.log" 2>&1 || { cat "$work/makensis.log" >&2; exit 1; }
check "the installer verifies" verified "$work/Nimbra-1.1.0-setup.exe"
check "makensis's output holds no password" no_password_in "$work/makensis.log"
windows_folder="Z:${work//\//\\}\\installed"
"$emulator" "$work/Nimbra-1.1.0-setup.exe" /S "/D=$windows_folder"
check "the installed uninstaller verifies" verified "$work/installed/uninstall.exe"
check "the installed program verifies" verified "$work/installed/nimbra.exe"
# In place (_?=), so that it has ended when this returns.
"$emulator" "$work/installed/uninstall.exe" /S "_?=$windows_folder" || true

check "an installer built without a certificate has no signature" unsigned "$unsigned_installer"
[[ $failures -eq 0 ]] || { echo "$failures checks failed" >&2; exit 1; }
