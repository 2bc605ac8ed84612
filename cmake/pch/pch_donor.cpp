// Compiles the shared precompiled header (see cmake/qx.cmake); it defines nothing.
