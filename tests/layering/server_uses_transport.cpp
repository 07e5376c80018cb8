// Must not build: the server shares the protocol's records with the client,
// never the client's transport.
#include "protocol/wire_records.h"
#include "api/http_transport.h"
