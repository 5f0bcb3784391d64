// The program with its upload API at the address in ZORVO_LOCAL_API_URL (the local Tavix
// simulator), so that system tests can run it signed in; built for the tests, never installed.
#include <cstdlib>
#include <string>

#include "app/program/run.h"
#include "upload/api_base_url.h"

namespace zorvo {

// Linked ahead of the upload configuration library, this definition stands in for the address
// built into the program, and the library's is never pulled in.
std::string api_base_url() {
    const char* url = std::getenv("ZORVO_LOCAL_API_URL");
    return url != nullptr ? url : "";
}

}  // namespace zorvo

int main(int argc, char** argv) {
    return zorvo::run(argc, argv);
}
