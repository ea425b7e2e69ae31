// In a sanitizer build, the engine's own code is reported: sized deletes of
// its own (AddressSanitizer) and locks the thread sanitizer cannot see, in
// threads of its own. This program runs nothing else, so its reports are
// switched off here, in it alone; the client is checked in full. (A thread
// sanitizer build leaves this program uninstrumented altogether.)
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0:new_delete_type_mismatch=0";
}
extern "C" const char* __tsan_default_options() { return "report_bugs=0"; }
