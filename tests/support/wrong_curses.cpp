// A shared library by the terminal library's name, libncursesw.so.6, that
// has none of its functions: a library of another package, or of another
// ABI, where the loader finds it first (LD_LIBRARY_PATH). A program that
// wants a window must not use it, and says why.

extern "C" int idstools_not_the_terminal_library() { return 0; }
