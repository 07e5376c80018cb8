#include "server/redis_scripts.h"

namespace vantorel::server {

// ARGV: prefix, token, change id, answer key ("" none), answer, answer's
// life in ms, events kept per room, the count of parts, then per part: name,
// version expected, kind (s: set, d: delete, w: a version alone), text, the
// count of new events, the events. {"kept", counter}, {"replayed", answer},
// {"stale", name, version, …} or {"abandoned"}.
const RedisScript commit_script(R"lua(
local p = ARGV[1]
local done = p .. 'done:' .. ARGV[3]
if redis.call('EXISTS', done) == 1 then return {'abandoned'} end
if ARGV[4] ~= '' then
  local first = redis.call('GET', p .. 'answer:' .. ARGV[4])
  if first then return {'replayed', first} end
end
local versions = p .. 'versions'
local n = tonumber(ARGV[8])
local stale = {'stale'}
local at = 9
for _ = 1, n do
  local name, expected, kind = ARGV[at], ARGV[at + 1], ARGV[at + 2]
  local current
  if kind == 'w' then current = redis.call('GET', p .. name) else current = redis.call('HGET', versions, name) end
  current = current or '0'
  if current ~= expected then
    stale[#stale + 1] = name
    stale[#stale + 1] = current
  end
  at = at + 5 + tonumber(ARGV[at + 4])
end
if #stale > 1 then return stale end
local counter = redis.call('INCR', p .. 'counter')
local names = {}
at = 9
for _ = 1, n do
  local name, kind, text, k = ARGV[at], ARGV[at + 2], ARGV[at + 3], tonumber(ARGV[at + 4])
  names[#names + 1] = name
  if kind == 'w' then
    redis.call('SET', p .. name, counter, 'PX', 3600000)
  elseif kind == 'd' then
    redis.call('DEL', p .. 'part:' .. name)
    redis.call('HDEL', versions, name)
    redis.call('SREM', p .. 'parts', name)
    if string.sub(name, 1, 5) == 'room:' then redis.call('DEL', p .. 'events:' .. string.sub(name, 6)) end
  else
    redis.call('SET', p .. 'part:' .. name, text)
    redis.call('HSET', versions, name, counter)
    redis.call('SADD', p .. 'parts', name)
    if k > 0 then
      local list = p .. 'events:' .. string.sub(name, 6)
      redis.call('RPUSH', list, unpack(ARGV, at + 5, at + 4 + k))
      redis.call('LTRIM', list, -tonumber(ARGV[7]), -1)
    end
  end
  at = at + 5 + k
end
if ARGV[4] ~= '' then redis.call('SET', p .. 'answer:' .. ARGV[4], ARGV[5], 'PX', ARGV[6]) end
redis.call('SET', done, counter, 'PX', 30000)
redis.call('PUBLISH', p .. 'changes', ARGV[2] .. '\n' .. counter .. '\n' .. table.concat(names, '\n'))
return {'kept', tostring(counter)}
)lua");

// ARGV: prefix, then per part to read its name and, for a room, the newest
// event held ("0": none; no names: every part, every event). {counter,
// {name, version, text, {event, …}, after}, …}: version "0" for no such
// part; a room's events after `after` ("0": all of them).
const RedisScript fetch_script(R"lua(
local p = ARGV[1]
local names, haves = {}, {}
if #ARGV == 1 then
  names = redis.call('SMEMBERS', p .. 'parts')
else
  for i = 2, #ARGV, 2 do
    names[#names + 1] = ARGV[i]
    haves[#haves + 1] = tonumber(ARGV[i + 1])
  end
end
local out = {redis.call('GET', p .. 'counter') or '0'}
for i, name in ipairs(names) do
  local version, text, events, after = '0', '', {}, 0
  if string.sub(name, 1, 4) == 'who:' then
    version = redis.call('GET', p .. name) or '0'
  else
    version = redis.call('HGET', p .. 'versions', name) or '0'
    text = redis.call('GET', p .. 'part:' .. name) or ''
    if version ~= '0' and string.sub(name, 1, 5) == 'room:' then
      local list = p .. 'events:' .. string.sub(name, 6)
      local have = haves[i] or 0
      local count = redis.call('LLEN', list)
      if have > 0 and count > 0 then
        local newest = cjson.decode(redis.call('LINDEX', list, -1)).seq
        local wanted = newest - have
        if wanted >= 0 and wanted < count then
          after = have
          if wanted > 0 then events = redis.call('LRANGE', list, -wanted, -1) end
        end
      end
      if after == 0 then events = redis.call('LRANGE', list, 0, -1) end
    end
  end
  out[#out + 1] = {name, version, text, events, tostring(after)}
end
return out
)lua");

// ARGV: prefix, change id. The counter the change was kept at, or
// "abandoned": it was not, and the commit script now refuses it.
const RedisScript settle_script(R"lua(
local done = ARGV[1] .. 'done:' .. ARGV[2]
if redis.call('SET', done, 'abandoned', 'NX', 'PX', 30000) then return 'abandoned' end
return redis.call('GET', done)
)lua");

}  // namespace vantorel::server
