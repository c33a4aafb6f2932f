// SPDX-License-Identifier: MIT
// Leak checker suppressions for the ID card tests (read by sanitizer builds only).

// Fontconfig keeps its configuration and font caches for the life of the process (text drawn
// through Pango); these are not leaks of the kit.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
