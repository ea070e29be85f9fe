#!/bin/sh
# A copy of the launcher and its program without the web-process extension,
# or with a file there that does not load, stops at start, naming the file;
# with the extension beside the program it goes on (here to the missing
# display).
#   web_extension_start_test.sh <nimbra> <nimbra-program.so> <nimbra-web-extension.so>
set -eu
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
folder=$(cd "$folder" && pwd -P)
cp "$1" "$2" "$folder/"
mkdir -m 700 "$folder/runtime"
start() {
  env -i PATH="$PATH" HOME="$folder" XDG_RUNTIME_DIR="$folder/runtime" "$folder/nimbra" 2>&1 && echo "status 0" ||
    echo "status $?"
}
check() {  # <what the output must hold> <output>
  case "$2" in
    *"$1"*) ;;
    *) printf 'expected "%s" in:\n%s\n' "$1" "$2"; exit 1 ;;
  esac
}

out=$(start)
extension="$folder/web-extensions/nimbra-web-extension.so"
check "nimbra: cannot load the program: $extension: cannot open shared object file" "$out"
check "status 1" "$out"

mkdir "$folder/web-extensions"
echo "not a module" >"$extension"
out=$(start)
check "nimbra: cannot load the program: $extension: " "$out"
check "status 1" "$out"

cp "$3" "$extension"
out=$(start)
check "cannot open the display" "$out"
case "$out" in *"cannot load the program"*) echo "$out"; exit 1 ;; esac
echo "ok"
