#include "api/api_worker.h"

namespace vantorel::api {

void run_api_worker(LobbyClient& client, Receiver<ApiRequest> requests, Sender<ApiResult> results) {
    while (std::optional<ApiRequest> request = requests.receive()) {
        results.send(client.run(*request));
    }
}

}  // namespace vantorel::api
