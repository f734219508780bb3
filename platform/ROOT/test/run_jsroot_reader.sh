#!/bin/sh
# Reads the files of <cases folder> with JSROOT (installed in <js folder> by
# "npm ci --prefix <js folder>").  Exit status 77 = skipped.
js=$1
cases=$2
if ! command -v node >/dev/null 2>&1; then
   echo "SKIPPED: node is not installed, the JSROOT reader test did not run"
   exit 77
fi
if [ ! -f "$js/node_modules/jsroot/package.json" ]; then
   echo "SKIPPED: jsroot is not installed, the JSROOT reader test did not run (install: npm ci --prefix $js)"
   exit 77
fi
exec node "$js/read_files.mjs" "$cases"
