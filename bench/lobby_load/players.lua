-- wrk script: lobby players. Most requests are the room-list poll every
-- client sends every 2 s; a few are players joining a room, marking ready
-- and leaving again.
-- Arguments: room-id file, pause between requests (ms), share of actions (0..1).

local room_ids = {}
local pause_ms = 20
local action_share = 0.03

local counter = 0

function setup(thread)
    thread:set("thread_number", counter)
    counter = counter + 1
end

function init(args)
    for line in io.lines(args[1]) do
        if #line > 0 then room_ids[#room_ids + 1] = line end
    end
    thread_number = thread_number or 0
    pause_ms = tonumber(args[2]) or pause_ms
    action_share = tonumber(args[3]) or action_share
    math.randomseed(thread_number * 7919 + 1)
end

-- One player of this thread at a time walks through join, ready, leave.
local step = 0
local player = 0
local room = nil
local headers = {["Content-Type"] = "application/json; charset=utf-8"}

local function player_body(name)
    return '{"player":"' .. name .. '"}'
end

function request()
    if math.random() >= action_share then
        return wrk.format("GET", "/api/rooms")
    end
    local name = "bench-" .. thread_number .. "-" .. player
    if step == 0 then
        room = room_ids[math.random(#room_ids)]
        step = 1
        return wrk.format("POST", "/api/rooms/" .. room .. "/join", headers, player_body(name))
    elseif step == 1 then
        step = 2
        local body = '{"color":1,"player":"' .. name .. '","ready":true,"side":0,"team":0}'
        return wrk.format("POST", "/api/rooms/" .. room .. "/ready", headers, body)
    end
    step = 0
    player = player + 1
    return wrk.format("POST", "/api/rooms/" .. room .. "/leave", headers, player_body(name))
end

function delay()
    return pause_ms
end
