// Whatever the player types, a normalised address is a host and port that
// can go into the Host header line as it is.

#include "api/server_address.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    using namespace vantorel;
    const Result<std::string> address = api::normalize_server_address(fuzz::as_text(data, size));
    if (!address) {
        fuzz::check_shown_text(address.error(), "a refusal message is UTF-8");
        return 0;
    }
    fuzz::check(!address->empty(), "an address is never empty");
    fuzz::check(address->find(':') != std::string::npos, "an address always has a port part");
    fuzz::check(!has_control_character(*address, ControlCharacters::ascii), "an address holds no control character");
    return 0;
}
