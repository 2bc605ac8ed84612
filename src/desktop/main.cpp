/*
 * Hands the process arguments to run, whose result becomes the exit status.
 */
#include "desktop/app.hpp"

int main(int argc, char** argv) { return qx::desktop::run(argc, argv); }
