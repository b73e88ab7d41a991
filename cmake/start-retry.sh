# A start the system refused is tried again: this many tries at most, this
# many seconds apart. Stated here alone, for Wine's own start of a program
# (cmake/wine-run.sh reads this file) and for the child processes the tests
# start themselves (tests/support/CMakeLists.txt hands it to ChildProcess).
start_tries=3
start_pause=2
