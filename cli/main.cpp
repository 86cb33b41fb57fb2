/*
 * Passes the process's arguments to cli::Run and returns its exit status.
 */
#include "cli/run.h"

int main(int argc, char** argv) { return cli::Run(argc, argv); }
