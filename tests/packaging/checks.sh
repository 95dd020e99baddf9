# shellcheck shell=bash
# Sourced by the packaging checks: a check that fails is told and the script goes on, so that one
# run names every fault; finish ends the script failed when any check failed.
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
finish() {
  exit "$failed"
}
