// The program with its upload API at the address in ZORVO_LOCAL_API_URL (the local Tavix
// simulator, local_api_base_url.cpp), so that system tests can run it signed in; built for the
// tests, never installed.
#include "app/program/run.h"

int main(int argc, char** argv) {
    return zorvo::run(argc, argv);
}
