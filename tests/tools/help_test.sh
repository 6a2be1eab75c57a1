#!/bin/bash
# Every tool answers --help with its usage on stdout and status 0.
#   help_test.sh SOURCE-DIR PROGRAM...
set -u
source_dir=$1
shift
failures=0
check() {
  local out err status
  out=$("$@" --help 2>/tmp/help_test.$$)
  status=$?
  err=$(cat /tmp/help_test.$$)
  rm -f /tmp/help_test.$$
  if [[ $status -ne 0 || -z $out || -n $err ]]; then
    echo "FAIL: $* --help: status $status, stdout ${#out} bytes, stderr: $err"
    failures=$((failures + 1))
  fi
}
for program in "$@"; do check "$program"; done
for script in scripts/setup.sh scripts/test.sh scripts/demo.sh tools/demo/run-demo.sh bench/run.sh fuzz/run-all.sh; do
  check bash "$source_dir/$script"
done
[[ $failures -eq 0 ]] && echo "every tool answers --help"
exit $((failures > 0))
