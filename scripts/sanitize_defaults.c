/* Sanitizer options built into every executable of the sanitizer build
 * (scripts/sanitize.sh links this file into each one). They have to be built
 * in: the end-to-end tests start the helper with an environment of their own,
 * so options set in the caller's environment would not reach it.
 *
 * detect_leaks=0: the jobs that the end-to-end tests start are sanitized
 * stubs; a leak check at each one's exit stops the process for a while, and
 * dozens of them at once outlast the tests' patience for reaping. The leak
 * check is switched back on for the unit tests through ASAN_OPTIONS
 * (scripts/sanitize.sh), which the helper and the jobs it starts never see:
 * the tests give them an environment of their own.
 *
 * allocator_release_to_os_interval_ms=-1: the allocator otherwise reads the
 * monotonic clock while it holds a size class's lock, the first time that
 * class is used. Under libfaketime that read lands in libfaketime before it
 * has set itself up; it then looks up symbols, which allocates, and the
 * process deadlocks on the lock it already holds. Without the interval the
 * allocator never reads the clock. */
const char* __asan_default_options(void)
{
    return "allocator_release_to_os_interval_ms=-1:detect_leaks=0";
}

const char* __ubsan_default_options(void)
{
    return "print_stacktrace=1:halt_on_error=1";
}
