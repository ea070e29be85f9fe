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

# A real Debian package, made by dpkg-deb: a test package of its own name
# that installs one text file, so that it is never taken for Nimbra.
mkdir -p deb/DEBIAN deb/usr/share/doc/nimbra-update-test
printf '%s\n' 'Package: nimbra-update-test' 'Version: 1.1.0' 'Architecture: all' \
  'Maintainer: Nimbra tests <tests@nimbra.invalid>' \
  'Description: Package the update tests download and verify' > deb/DEBIAN/control
cp readme.txt deb/usr/share/doc/nimbra-update-test/
dpkg-deb --root-owner-group -Zgzip --build deb update.deb >/dev/null
rm -rf deb

rm -rf "$out"
mv "$out.tmp" "$out"
