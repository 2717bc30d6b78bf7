// Linked into both programs, tonecast.exe and klnginfo.exe (console_startup). cmd.exe hands
// "*.wav" to a program as it was typed; POSIX shells expand it before the program starts. With
// this switch the MinGW-w64 start-up code expands wildcards in the arguments as well, so
// `tonecast *.wav` converts every matching file on both systems, and `klnginfo *.klng` reports
// every matching file. An argument that matches nothing, or that was quoted, stays as it is.
extern "C" {
int _dowildcard = -1;
}
