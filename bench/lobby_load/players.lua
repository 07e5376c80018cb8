-- wrk script: lobby players. Most requests are the room-list poll every
-- client sends every 2 s; a few are players joining a room, marking ready
-- and leaving again.
-- Arguments: room-id file, pause between requests (ms), share of actions (0..1).
--
-- Run it with as many threads as connections (wrk -tN -cN): a wrk thread's
-- requests share one script state, so with one connection a thread its
-- player's join, ready and leave go one after the other, each sent after the
-- answer to the one before. A ready asks for the colour the join gave that
-- player. Each thread's player joins the thread's own room (thread n the
-- n-th, round the list), so that no room fills up with the bench's players
-- (two a room at 200 threads on 100 rooms). At the end it prints one line of counts (parsed by the scripts):
--   players: polls OK/REFUSED joins OK/REFUSED readies OK/REFUSED leaves OK/REFUSED lost N
-- REFUSED counts answers other than 2xx; lost, requests whose connection
-- closed, or was refused, before an answer.

local room_ids = {}
local pause_ms = 20
local action_share = 0.03

local threads = {}

function setup(thread)
    thread:set("thread_number", #threads)
    table.insert(threads, thread)
end

local kinds = {"polls", "joins", "readies", "leaves"}

function init(args)
    for line in io.lines(args[1]) do
        if #line > 0 then room_ids[#room_ids + 1] = line end
    end
    thread_number = thread_number or 0
    pause_ms = tonumber(args[2]) or pause_ms
    action_share = tonumber(args[3]) or action_share
    math.randomseed(thread_number * 7919 + 1)
    for _, kind in ipairs(kinds) do
        _G[kind .. "_ok"] = 0
        _G[kind .. "_refused"] = 0
    end
    lost = 0
end

-- This thread's player: "out" (next action a join), "in" (a ready),
-- "ready" (a leave); the request in flight and what it was.
local state = "out"
local player = 0
local room = nil
local colour = 0
local pending = nil
local headers = {["Content-Type"] = "application/json; charset=utf-8"}

local function name()
    return "bench-" .. thread_number .. "-" .. player
end

local function send(kind, method, path, body)
    pending = kind
    return wrk.format(method, path, body and headers or nil, body)
end

local calls = 0

function request()
    -- A request whose connection closed before its answer: its player starts
    -- over. (wrk asks the first thread for one request it never sends, to
    -- check the script: that one is not counted.)
    calls = calls + 1
    if pending ~= nil then
        if calls > 2 then lost = lost + 1 end
        if pending ~= "polls" then
            state = "out"
            player = player + 1
        end
        pending = nil
    end
    if math.random() >= action_share then
        return send("polls", "GET", "/api/rooms")
    end
    if state == "out" then
        room = room_ids[thread_number % #room_ids + 1]
        return send("joins", "POST", "/api/rooms/" .. room .. "/join", '{"player":"' .. name() .. '"}')
    elseif state == "in" then
        local body = '{"color":' .. colour .. ',"player":"' .. name() .. '","ready":true,"side":0,"team":0}'
        return send("readies", "POST", "/api/rooms/" .. room .. "/ready", body)
    end
    return send("leaves", "POST", "/api/rooms/" .. room .. "/leave", '{"player":"' .. name() .. '"}')
end

function response(status, headers, body)
    local kind = pending
    pending = nil
    if kind == nil then return end
    local ok = status >= 200 and status < 300
    if ok then
        _G[kind .. "_ok"] = _G[kind .. "_ok"] + 1
    else
        _G[kind .. "_refused"] = _G[kind .. "_refused"] + 1
    end
    if kind == "joins" then
        if ok then
            -- The colour the room gave this player.
            local at = body:find('"name":"' .. name() .. '"', 1, true)
            colour = at and tonumber(body:match('"color":(%d+)', at)) or 0
            state = "in"
        else
            player = player + 1
        end
    elseif kind == "readies" then
        state = "ready"
    elseif kind == "leaves" then
        state = "out"
        player = player + 1
    end
end

function delay()
    return pause_ms
end

function done(summary, latency, requests)
    local line = "players:"
    for _, kind in ipairs(kinds) do
        local ok, refused = 0, 0
        for _, thread in ipairs(threads) do
            ok = ok + (thread:get(kind .. "_ok") or 0)
            refused = refused + (thread:get(kind .. "_refused") or 0)
        end
        line = line .. " " .. kind .. " " .. ok .. "/" .. refused
    end
    local lost_total = 0
    for _, thread in ipairs(threads) do lost_total = lost_total + (thread:get("lost") or 0) end
    print(line .. " lost " .. lost_total)
end
