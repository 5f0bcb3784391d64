/*
 * Starts the program by passing its arguments to run and returning its status.
 */
#include "app/program/run.h"

int main(int argc, char** argv) {
    return zorvo::run(argc, argv);
}
