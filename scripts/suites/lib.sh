# Helpers shared by the suite scripts (sourced, not run).

# record NAME PASSED FAILED: adds one suite's counts to the run's results.
record() {
  echo "$1 $2 $3" >> "${KEELORY_RESULT_FILE:-/dev/null}"
}
