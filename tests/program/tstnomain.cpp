// A procedure module without mcn_main, for the host's load checks.
extern "C" __attribute__((visibility("default"))) int tstnomain_marker() { return 1; }
