// The holder of the suites' precompiled headers (tests/CMakeLists.txt); it compiles nothing.
