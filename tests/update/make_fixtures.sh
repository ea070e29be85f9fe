#!/bin/sh
# Makes the update tests' fixtures in $1: a test certificate authority with a
# loopback server certificate, two minisign key pairs, a real NSIS installer,
# a real MSI package and a real (tiny) Debian package. Nothing here is a secret: every key is made anew.
set -eu
out=$1
source_dir=$(cd "$(dirname "$0")" && pwd)/fixtures
rm -rf "$out.tmp"
mkdir -p "$out.tmp"
cd "$out.tmp"

# Certificate authority and a server certificate for 127.0.0.1 and localhost.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650 \
  -subj "/CN=Nimbra test authority" -keyout ca.key -out ca.pem 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -subj "/CN=localhost" -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 \
  -extfile server.ext -out server.pem 2>/dev/null
# A certificate the authority vouches for, but for another host name.
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -subj "/CN=elsewhere.example" -keyout wrong-host.key -out wrong-host.csr 2>/dev/null
printf 'subjectAltName=DNS:elsewhere.example\n' > wrong-host.ext
openssl x509 -req -in wrong-host.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 \
  -extfile wrong-host.ext -out wrong-host.pem 2>/dev/null

# Update-signing keys: the maker's and a stranger's.
minisign -G -W -f -p key.pub -s key.sec >/dev/null
minisign -G -W -f -p other.pub -s other.sec >/dev/null

# A real NSIS installer (64-bit, Unicode) and a real MSI package.
cp "$source_dir/setup.nsi" "$source_dir/product.wxs" "$source_dir/readme.txt" .
makensis -V1 setup.nsi
wixl -o product.msi product.wxs

# Real Debian packages, made by dpkg-deb: Nimbra's next version (named as
# Nimbra's package is, so that the updater takes it; it only ever reaches
# the tests' recording package tool), and maker-signed packages that are
# not it: another name with a maintainer script, another architecture,
# another version (with and without an epoch), the running version.
# name version architecture file
arch=$(dpkg --print-architecture)
other_arch=i386
[ "$arch" != i386 ] || other_arch=amd64
deb() {
  rm -rf deb
  mkdir -p deb/DEBIAN "deb/usr/share/doc/$1"
  printf '%s\n' "Package: $1" "Version: $2" "Architecture: $3" \
    'Maintainer: Nimbra tests <tests@nimbra.invalid>' \
    'Description: Package the update tests download and verify' > deb/DEBIAN/control
  if [ "$1" != nimbra ]; then
    printf '#!/bin/sh\ntouch /tmp/nimbra-update-test-maintainer-script-ran\n' > deb/DEBIAN/postinst
    chmod 0755 deb/DEBIAN/postinst
  fi
  cp readme.txt "deb/usr/share/doc/$1/"
  dpkg-deb --root-owner-group -Zgzip --build deb "$4" >/dev/null
  rm -rf deb
}
deb nimbra 1.1.0 all update.deb
deb nimbra 1.1.0 "$arch" update-build-arch.deb
deb evil-other-package 1.1.0 all other-name.deb
deb nimbra 1.1.0 "$other_arch" other-arch.deb
deb nimbra 9.9.9 all other-version.deb
deb nimbra 1:1.1.0 all epoch-version.deb
deb nimbra 1.0.1 all running-version.deb
printf '%s\n' "$other_arch" > other-arch.txt

rm -rf "$out"
mv "$out.tmp" "$out"
