# Run by a test that cannot run on this machine: fails with the reason given
# as -DREASON=..., so that the test run fails instead of passing without it.
message(FATAL_ERROR "${REASON}")
