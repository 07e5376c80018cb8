#pragma once

// The Lua scripts the Redis store runs (by EVALSHA, EVAL when Redis has not
// seen them): the commit of a change's parts, the fetch of named parts, and
// the settling of a commit whose answer was lost.

#include "server/redis_connection.h"

namespace vantorel::server {

extern const RedisScript commit_script;
extern const RedisScript fetch_script;
extern const RedisScript settle_script;

}  // namespace vantorel::server
