// Reports of ThreadSanitizer that come from libX11 itself, not from its callers.

#if defined(__SANITIZE_THREAD__)
// When a connection breaks and its I/O error exit handler returns (the framework keeps
// the host running), libX11 1.8 unlocks the connection's mutex twice: once before calling
// the handlers, and once more in the call that found the connection broken.
// Exported, so that the sanitizer runtime finds it in place of its own default.
extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_suppressions()
{
    return "mutex:libX11.so\n";
}
#endif
