#!/bin/sh
# Seeds for vd_fuzz_material_thumbnail, made with the vips tool: a few small
# pictures per format, each prefixed with the byte that picks its format
# (0 jpg, 1 png, 2 gif, 3 tif).
#   bench/readers_material/make_seeds.sh /tmp/material-seeds
set -eu
out=${1:?usage: make_seeds.sh <folder>}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
vips gaussnoise "$tmp/n.v" 40 30
vips cast "$tmp/n.v" "$tmp/g.v" uchar
vips bandjoin "$tmp/g.v $tmp/g.v $tmp/g.v" "$tmp/rgb.v"
vips bandjoin "$tmp/g.v $tmp/g.v $tmp/g.v $tmp/g.v" "$tmp/rgba.v"
vips copy "$tmp/rgba.v" "$tmp/cmyk.v" --interpretation cmyk
vips cast "$tmp/rgb.v" "$tmp/deep.v" ushort
vips copy "$tmp/deep.v" "$tmp/rgb16.v" --interpretation rgb16
vips cast "$tmp/rgb.v" "$tmp/float.v" float
seed() { # seed <prefix byte> <name> <vips save target>
  vips copy "$3" "$tmp/$2"
  { printf "\\$(printf %03o "$1")"; cat "$tmp/$2"; } > "$out/$2"
}
seed 0 grey.jpg "$tmp/g.v"
seed 0 rgb.jpg "$tmp/rgb.v"
seed 0 cmyk.jpg "$tmp/cmyk.v"
seed 1 grey.png "$tmp/g.v"
seed 1 rgba.png "$tmp/rgba.v"
seed 1 deep.png "$tmp/rgb16.v"
seed 2 rgb.gif "$tmp/rgb.v"
seed 3 rgb.tif "$tmp/rgb.v"
seed 3 cmyk.tif "$tmp/cmyk.v"
seed 3 float.tif "$tmp/float.v"
ls -l "$out"
