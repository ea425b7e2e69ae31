/*
 * Passes the command line to runClient and returns its exit status.
 */
#include "app/client_main.h"

int main(int argc, char** argv) { return qirvo::app::runClient(argc, argv); }
