-- The Lua side of the content-shaped rows (content.zss), written as a Lua
-- programmer writes them: records as tables reached through a local,
-- numeric for, a buffer and table.concat for text. Runs in Lua 5.4 and in
-- LuaJIT alike. Loaded by vm_bench it returns the entry points and uses
-- the host's GetHP/SetHP; run on its own ("luajit -joff content.lua ROW
-- RUNS") it prints the best milliseconds and the result of one row, with
-- GetHP/SetHP written in Lua.

local NENTS = 64
local FRAMES = 8000
local WIDTH = 1000

local GetHP, SetHP = GetHP, SetHP
if not GetHP then
    local hp = {}
    GetHP = function(id) return hp[id] end
    SetHP = function(id, v) hp[id] = v end
end

local function makeents()
    local ents = {}
    for i = 0, NENTS - 1 do
        ents[i + 1] = { i * 13 % WIDTH, i * 7 % 300, i % 9 - 4, 50 + i % 50, i % 3, i % 2 }
    end
    return ents
end

local function records()
    local ents = makeents()
    local alive, turned, respawns = 0, 0, 0
    for _ = 1, FRAMES do
        for i = 1, NENTS do
            local e = ents[i]
            if e[4] <= 0 then
                e[5] = e[5] + 1
                if e[5] > 20 then
                    e[4] = 100
                    e[5] = 0
                    respawns = respawns + 1
                end
            else
                e[1] = e[1] + e[3]
                if e[1] < 0 or e[1] > WIDTH then
                    e[3] = -e[3]
                    turned = turned + 1
                end
                if e[6] == 1 and e[1] > 600 then
                    e[4] = e[4] - 3
                end
                alive = alive + 1
            end
        end
    end
    return alive + turned * 7 + respawns * 1000
end

local function step(e)
    e[1] = e[1] + e[3]
    if e[1] < 0 or e[1] > WIDTH then
        e[3] = -e[3]
        return true
    end
    return false
end

local function hurt(e, dmg)
    e[4] = e[4] - dmg
    if e[4] <= 0 then
        e[4] = 100
        return 1
    end
    return 0
end

local function byref()
    local ents = makeents()
    local turned, kills = 0, 0
    for _ = 1, FRAMES do
        for i = 1, NENTS do
            local e = ents[i]
            if step(e) then
                turned = turned + 1
            end
            if e[6] == 1 and e[1] > 600 then
                kills = kills + hurt(e, 3)
            end
        end
    end
    return turned + kills * 1000
end

local function projectiles()
    local n, dt, g, floor = 32, 0.25, 2.0, 400.0
    local shots, bounces, sum = {}, 0, 0
    for i = 0, n - 1 do
        shots[i + 1] = { 10.0 * i, 5.0 * i, 1.5 + 0.25 * (i % 4), -4.0 + 0.5 * (i % 8) }
    end
    for _ = 1, FRAMES do
        for i = 1, n do
            local s = shots[i]
            s[1] = s[1] + s[3] * dt
            s[2] = s[2] + s[4] * dt
            s[4] = s[4] + g * dt
            if s[2] > floor then
                s[2] = floor
                s[4] = 1.0 - s[4]
                bounces = bounces + 1
            end
            if s[1] > 1000.0 then
                s[1] = s[1] - 1000.0
            end
        end
    end
    for i = 1, n do
        -- x stays at 0 or above: the integer part is the truncation.
        sum = sum + math.floor(shots[i][1])
    end
    return bounces + sum
end

local function hostloop()
    local healed = 0
    for id = 0, NENTS - 1 do
        SetHP(id, 100 - id)
    end
    for _ = 1, FRAMES / 4 do
        for id = 0, NENTS - 1 do
            local hp = GetHP(id)
            if hp < 100 then
                SetHP(id, hp + 1)
                healed = healed + 1
            else
                SetHP(id, hp - (id % 7) * 10)
            end
        end
    end
    return healed
end

local function chat()
    local name, text = "player", "gg, well played"
    local board
    for f = 0, FRAMES / 4 - 1 do
        local buf = {}
        for i = 0, NENTS - 1 do
            local line = "[" .. (f + i) % 50 .. "] " .. name .. i .. ": " .. text
            if i % 4 == 0 then
                line = line .. " (team)"
            end
            buf[i + 1] = line
        end
        buf[NENTS + 1] = ""
        board = table.concat(buf, "\n")
    end
    return board
end

local function branchy()
    local s = 0
    for i = 0, 4000000 - 1 do
        local k = i % 10
        if k < 3 then
            s = s + k
        elseif k == 5 then
            s = s - 2
        elseif i % 3 == 0 then
            s = s + 1
        else
            s = s - 1
        end
    end
    return s
end

local function sortrange(a, lo, hi)
    if lo >= hi then
        return 0
    end
    local p = a[hi]
    local i = lo
    for j = lo, hi - 1 do
        if a[j] < p then
            a[i], a[j] = a[j], a[i]
            i = i + 1
        end
    end
    a[i], a[hi] = a[hi], a[i]
    sortrange(a, lo, i - 1)
    sortrange(a, i + 1, hi)
    return 0
end

local function qsort()
    local a, x, n, check = {}, 1, 20000, 0
    for i = 1, n do
        x = (x * 1103 + 12345) % 65536
        a[i] = x
    end
    sortrange(a, 1, n)
    for i = 1, n, 16 do
        check = (check * 31 + a[i]) % 1000003
    end
    return check
end

-- 0-based place, as the ZOLT side reports it.
local function find(names, name)
    for i = 1, #names do
        if names[i] == name then
            return i - 1
        end
    end
    return -1
end

local function lookup()
    local names = { "spawn", "die", "hit", "fire", "jump", "land", "pickup", "drop",
                    "chat", "join", "leave", "score", "flag", "capture", "reload", "respawn" }
    local events = { "fire", "hit", "respawn", "teleport", "jump", "capture", "spawned", "land" }
    local hits, sum = 0, 0
    for _ = 1, FRAMES * 4 do
        for q = 1, 8 do
            local k = find(names, events[q])
            if k >= 0 then
                hits = hits + 1
                sum = sum + k
            end
        end
    end
    return hits + sum * 7
end

local function dist2(ax, ay, bx, by)
    local dx, dy = ax - bx, ay - by
    return dx * dx + dy * dy
end

local function chase()
    local n, steps = 24, 0
    local bots, targets = {}, {}
    for i = 0, n - 1 do
        bots[i + 1] = { i * 37 % 640, i * 53 % 480 }
        targets[i + 1] = { i * 91 % 640, i * 29 % 480 }
    end
    for f = 0, FRAMES / 4 - 1 do
        for i = 1, n do
            local b = bots[i]
            local best, bi = 1000000000, 1
            for j = 1, n do
                local t = targets[j]
                local d = dist2(b[1], b[2], t[1], t[2])
                if d < best then
                    best, bi = d, j
                end
            end
            local t = targets[bi]
            if b[1] < t[1] then
                b[1] = b[1] + 1
            elseif b[1] > t[1] then
                b[1] = b[1] - 1
            end
            if b[2] < t[2] then
                b[2] = b[2] + 1
            elseif b[2] > t[2] then
                b[2] = b[2] - 1
            end
            steps = steps + best % 7
        end
        local t = targets[f % n + 1]
        t[1] = (t[1] + 13) % 640
    end
    return steps
end

local function sieve()
    local flags, n, count = {}, 100000, 0
    for _ = 1, 4 do
        for i = 2, n do
            flags[i] = true
        end
        local i = 2
        while i * i <= n do
            if flags[i] then
                for j = i * i, n, i do
                    flags[j] = false
                end
            end
            i = i + 1
        end
        for i = 2, n do
            if flags[i] then
                count = count + 1
            end
        end
    end
    return count
end

local rows = {
    records = records,
    byref = byref,
    projectiles = projectiles,
    hostloop = hostloop,
    chat = chat,
    branchy = branchy,
    qsort = qsort,
    lookup = lookup,
    chase = chase,
    sieve = sieve,
}

if arg and arg[1] then
    local f = assert(rows[arg[1]], "no such row")
    local best, result = math.huge, nil
    for _ = 1, tonumber(arg[2] or "5") do
        local t0 = os.clock()
        result = f()
        best = math.min(best, (os.clock() - t0) * 1000)
    end
    if type(result) == "string" then
        result = #result
    end
    print(string.format("%.3f %d", best, result))
end

return rows
