# Sourced by the scripts that run ctest. ctest_counts LOG prints "PASSED FAILED" from ctest's
# summary line ("N% tests passed, F tests failed out of T"), or "0 1" when the log has none
# (ctest did not get to its summary).
ctest_counts() {
  local line
  line=$(grep -oE '[0-9]+ tests failed out of [0-9]+' "$1" | tail -1)
  if [[ "$line" =~ ^([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+)$ ]]; then
    echo "$((BASH_REMATCH[2] - BASH_REMATCH[1])) ${BASH_REMATCH[1]}"
  else
    echo "0 1"
  fi
}
