#pragma once

#include "api/api_messages.h"
#include "api/lobby_client.h"
#include "common/channel.h"

namespace vantorel::api {

// The body of the API worker thread: takes one request at a time, strictly
// in order, runs it through the client and sends exactly one result for
// each. Ends when every request sender is gone and the queue is empty. A
// result nobody receives any more is dropped.
void run_api_worker(LobbyClient& client, Receiver<ApiRequest> requests, Sender<ApiResult> results);

}  // namespace vantorel::api
