#!/bin/sh
# write-map.sh BINARY MAPFILE
# Writes the symbol map of a program or shared library: one line per defined
# function, "SSSS:OOOOOOOO name", where SSSS is the number of the loadable
# segment that holds the function (counted from 1 in program-header order)
# and OOOOOOOO its offset from the start of that segment, both in hex; names
# stay mangled. Lines are sorted by segment and offset.
set -eu
binary=$1
map=$2
tmp="$map.tmp.$$"
trap 'rm -f "$tmp"' EXIT

{
  # Loadable segments: "LOAD <offset> <vaddr> <paddr> <filesz> <memsz> ..."
  readelf -lW "$binary" | awk '$1 == "LOAD" { print "SEG", $3, $6 }'
  # Defined symbols: "<name> <type> <value> [<size>]"
  nm -P --defined-only "$binary" 2>/dev/null | awk '$2 ~ /^[TtWwi]$/ { print "SYM", $3, $1 }'
} | awk '
  function hex(s,    i, c, v) {
    v = 0
    sub(/^0[xX]/, "", s)
    s = tolower(s)
    for (i = 1; i <= length(s); i++) {
      c = index("0123456789abcdef", substr(s, i, 1)) - 1
      v = v * 16 + c
    }
    return v
  }
  $1 == "SEG" { n++; start[n] = hex($2); size[n] = hex($3); next }
  $1 == "SYM" {
    v = hex($2)
    for (i = 1; i <= n; i++)
      if (v >= start[i] && v < start[i] + size[i]) {
        printf "%04X:%08X %s\n", i, v - start[i], $3
        break
      }
  }
' | sort -t: -k1,1 -k2,2 -s > "$tmp"
mv "$tmp" "$map"
trap - EXIT
