-- The rows of shapes.zss in idiomatic Lua 5.4: the same work, the same
-- results.

local KEYWORDS
local NODES

local function indexof(words, word)
    for i = 1, #words do
        if words[i] == word then
            return i - 1
        end
    end
    return -1
end

local function dispatch()
    KEYWORDS = { "say", "kick", "ban", "map", "restart", "pause", "team", "vote",
                 "status", "record", "timelimit", "quit" }
    local lines = { "vote", "say", "status", "shout", "timelimit", "map", "kickban",
                    "quit", "team", "record" }
    local known, total = 0, 0
    for _ = 1, 20000 do
        for k = 1, #lines do
            local idx = indexof(KEYWORDS, lines[k])
            if idx >= 0 then
                known = known + 1
                total = total + idx
            end
        end
    end
    return known * 100 + total % 97
end

local function matrix()
    local n = 40
    local a, b, c = {}, {}, {}
    for i = 0, n - 1 do
        local ra, rb, rc = {}, {}, {}
        for j = 0, n - 1 do
            ra[j] = (i + 2 * j) % 7 - 3
            rb[j] = (i * j + 1) % 5
            rc[j] = rb[j]
        end
        a[i], b[i], c[i] = ra, rb, rc
    end
    local check = 0
    for pass = 0, 7 do
        for i = 0, n - 1 do
            for j = 0, n - 1 do
                local s = 0
                for k = 0, n - 1 do
                    s = s + a[i][k] * b[k][j]
                end
                c[i][j] = s
            end
        end
        check = (check * 7 + c[pass][n - 1 - pass] + c[n - 1][pass]) % 1000003
        b[pass][pass] = b[pass][pass] + 1
    end
    return check
end

local WORLD, SPARE

local function life()
    local w, h, total = 60, 40, 0
    WORLD, SPARE = {}, {}
    for y = 0, h - 1 do
        local row, spare = {}, {}
        for x = 0, w - 1 do
            row[x] = ((x * 7 + y * 13) % 5 == 0 or (x + y) % 11 == 0) and 1 or 0
            spare[x] = row[x]
        end
        WORLD[y], SPARE[y] = row, spare
    end
    for gen = 0, 39 do
        for y = 0, h - 1 do
            local out = SPARE[y]
            for x = 0, w - 1 do
                local n = 0
                for dy = -1, 1 do
                    local ny = y + dy
                    if ny < 0 then ny = h - 1 end
                    if ny == h then ny = 0 end
                    local r = WORLD[ny]
                    for dx = -1, 1 do
                        local nx = x + dx
                        if nx < 0 then nx = w - 1 end
                        if nx == w then nx = 0 end
                        n = n + r[nx]
                    end
                end
                n = n - WORLD[y][x]
                if n == 3 or (n == 2 and WORLD[y][x] == 1) then
                    out[x] = 1
                else
                    out[x] = 0
                end
            end
        end
        WORLD, SPARE = SPARE, WORLD
        local pop = 0
        for y = 0, h - 1 do
            local r = WORLD[y]
            for x = 0, w - 1 do
                pop = pop + r[x]
            end
        end
        total = (total * 31 + pop) % 1000003
    end
    return total
end

local function floodfill()
    local w, h, total = 96, 64, 0
    local sx, sy = {}, {}
    for pass = 0, 5 do
        local grid = {}
        for y = 0, h - 1 do
            local row = {}
            for x = 0, w - 1 do
                if (x * 7 + y * 13 + pass) % 11 < 3 or x % 17 == pass then
                    row[x] = 1
                else
                    row[x] = 0
                end
            end
            grid[y] = row
        end
        local regions, largest = 0, 0
        for y = 0, h - 1 do
            for x = 0, w - 1 do
                if grid[y][x] == 0 then
                    regions = regions + 1
                    local size = 0
                    grid[y][x] = 2
                    sx[1], sy[1] = x, y
                    local top = 1
                    while top > 0 do
                        local cx, cy = sx[top], sy[top]
                        top = top - 1
                        size = size + 1
                        if cx > 0 and grid[cy][cx - 1] == 0 then
                            grid[cy][cx - 1] = 2
                            top = top + 1
                            sx[top], sy[top] = cx - 1, cy
                        end
                        if cx < w - 1 and grid[cy][cx + 1] == 0 then
                            grid[cy][cx + 1] = 2
                            top = top + 1
                            sx[top], sy[top] = cx + 1, cy
                        end
                        if cy > 0 and grid[cy - 1][cx] == 0 then
                            grid[cy - 1][cx] = 2
                            top = top + 1
                            sx[top], sy[top] = cx, cy - 1
                        end
                        if cy < h - 1 and grid[cy + 1][cx] == 0 then
                            grid[cy + 1][cx] = 2
                            top = top + 1
                            sx[top], sy[top] = cx, cy + 1
                        end
                    end
                    if size > largest then
                        largest = size
                    end
                end
            end
        end
        total = total + regions * 10000 + largest
    end
    return total
end

-- Records { key, left, right, hits }; nodes are numbered from 0 as in
-- shapes.zss, so NODES[p + 1] is node p.
local function treeadd(key)
    if #NODES == 0 then
        NODES[1] = { key = key, left = -1, right = -1, hits = 0 }
        return 0
    end
    local p = 0
    while true do
        local node = NODES[p + 1]
        if key == node.key then
            node.hits = node.hits + 1
            return 1
        end
        if key < node.key then
            if node.left < 0 then
                node.left = #NODES
                break
            end
            p = node.left
        else
            if node.right < 0 then
                node.right = #NODES
                break
            end
            p = node.right
        end
    end
    NODES[#NODES + 1] = { key = key, left = -1, right = -1, hits = 0 }
    return 0
end

local function treedepth(key)
    local p, d = 0, 0
    while p >= 0 do
        local node = NODES[p + 1]
        if key == node.key then
            return d
        end
        if key < node.key then
            p = node.left
        else
            p = node.right
        end
        d = d + 1
    end
    return -1
end

local function tree()
    NODES = {}
    local x, dups, depths, missing, n = 7, 0, 0, 0, 6000
    for _ = 1, n do
        x = (x * 1103 + 12345) % 32768
        dups = dups + treeadd(x)
    end
    for i = 0, 2 * n - 1 do
        local d = treedepth(i * 3)
        if d < 0 then
            missing = missing + 1
        else
            depths = depths + d
        end
    end
    return dups * 100000 + depths * 10 + missing % 10
end

local function tak(x, y, z)
    if y >= x then
        return z
    end
    return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
end

local function takrow()
    return tak(18, 12, 6) * 1000 + tak(16, 10, 2)
end

local function integrate()
    local x, y, vx, vy, ax, ay = 0.0, 100.0, 3.0, 0.0, 0.0, -2.0
    local dt, half, floor, wall, damp = 0.25, 0.5, 0.0, 640.0, 2.0
    local bounces, throws, right, peak = 0, 0, 0, 0.0
    for _ = 1, 400000 do
        local px = x
        x = x + vx * dt + half * ax * dt * dt
        y = y + vy * dt + half * ay * dt * dt
        vy = vy + ay * dt
        if y < floor then
            y = floor
            vy = -vy / damp
            bounces = bounces + 1
            if vy < 1.0 then
                vy = 24.0
                throws = throws + 1
            end
        end
        if x > wall or x < 0.0 then
            vx = -vx
            x = px
        end
        local energy = vy * vy * half + (y - floor) * (0.0 - ay)
        if energy > peak then
            peak = energy
        end
        if x > 320.0 then
            right = right + 1
        end
    end
    if peak > 1000.0 then
        throws = throws + 500
    end
    return (bounces * 1000 + throws) % 1000003 + right
end

local function isletter(c)
    return c >= "a" and c <= "z" or c == "_"
end

local function isdigit(c)
    return c >= "0" and c <= "9"
end

-- Counts a line's words, numbers and punctuation marks into counts, as in
-- shapes.zss.
local function tokenize(line, counts)
    local i, n = 1, #line
    while i <= n do
        local c = line:sub(i, i)
        if c == " " then
            i = i + 1
        elseif isletter(c) then
            local start = i
            repeat
                i = i + 1
                c = line:sub(i, i)
            until i > n or not (isletter(c) or isdigit(c))
            local word = line:sub(start, i - 1)
            counts.words = counts.words + 1
            if #word > counts.longest then
                counts.longest = #word
            end
            if word == "if" or word == "do" then
                counts.ifdo = counts.ifdo + 1
            end
        elseif isdigit(c) then
            local start = i
            repeat
                i = i + 1
            until i > n or not isdigit(line:sub(i, i))
            counts.numbers = counts.numbers + 1
            counts.sum = (counts.sum + tonumber(line:sub(start, i - 1))) % 1000003
        else
            counts.marks = counts.marks + 1
            i = i + 1
        end
    end
end

local CHARS = "abcdefghilmnoprs0123456789,;=+-*()"

local function tokenizer()
    local nlines, width, x = 200, 64, 5
    local lines = {}
    for k = 1, nlines do
        local parts = {}
        while #parts < width do
            x = (x * 75 + 74) % 65537
            local kind = x % 8
            local m = 1 + x // 8 % 5
            if kind < 6 then
                local first = kind < 4 and 1 or 17
                local range = kind < 4 and 16 or 10
                for _ = 1, m do
                    if #parts == width then
                        break
                    end
                    x = (x * 75 + 74) % 65537
                    local p = first + x % range
                    parts[#parts + 1] = CHARS:sub(p, p)
                end
                if #parts < width then
                    parts[#parts + 1] = " "
                end
            else
                x = (x * 75 + 74) % 65537
                local p = 27 + x % 8
                parts[#parts + 1] = CHARS:sub(p, p)
            end
        end
        lines[k] = table.concat(parts)
    end
    local counts = { words = 0, numbers = 0, marks = 0, sum = 0, longest = 0, ifdo = 0 }
    for _ = 1, 12 do
        for k = 1, nlines do
            tokenize(lines[k], counts)
        end
    end
    return (counts.words * 7 + counts.numbers * 11 + counts.marks * 13 + counts.ifdo * 17 + counts.longest) % 1000003
        + counts.sum
end

local function hashof(key)
    local h = key ~ (key >> 7)
    h = h * 31 ~ (h >> 11)
    return h & 4095
end

-- A hash table on arrays: bucket b keeps its keys in keys[b] and their
-- values in vals[b] (buckets numbered from 1).
local function put(t, key, value)
    local b = hashof(key) + 1
    local keys, vals = t.keys[b], t.vals[b]
    for i = 1, #keys do
        if keys[i] == key then
            vals[i] = value
            return 0
        end
    end
    keys[#keys + 1] = key
    vals[#vals + 1] = value
    return 1
end

local function get(t, key)
    local b = hashof(key) + 1
    local keys = t.keys[b]
    for i = 1, #keys do
        if keys[i] == key then
            return t.vals[b][i]
        end
    end
    return -1
end

local function hashtable()
    local t = { keys = {}, vals = {} }
    for b = 1, 4096 do
        t.keys[b], t.vals[b] = {}, {}
    end
    local x, added, found, missing, sum = 9, 0, 0, 0, 0
    for i = 0, 29999 do
        x = (x * 75 + 74) % 65537
        added = added + put(t, x % 25000, i)
    end
    for key = 0, 49999 do
        local v = get(t, key)
        if v < 0 then
            missing = missing + 1
        else
            found = found + 1
            sum = (sum + v) % 1000003
        end
    end
    return added * 100 + found * 7 + missing + sum
end

local function ack(m, n)
    if m == 0 then
        return n + 1
    end
    if n == 0 then
        return ack(m - 1, 1)
    end
    return ack(m - 1, ack(m, n - 1))
end

local function ackermann()
    local total = 0
    for n = 0, 59 do
        total = total + ack(2, n)
    end
    return total * 10000 + ack(3, 7)
end

local IDLE, UP, DOWN, OPENING, OPEN, CLOSING = 0, 1, 2, 3, 4, 5
local FLOORS = 8

-- Whether a call waits at any floor from first to last (floors numbered
-- from 0, calls[f + 1] for floor f).
local function waiting(calls, first, last)
    for f = first, last do
        if calls[f + 1] then
            return true
        end
    end
    return false
end

-- The elevator controller of shapes.zss: a floor number is a call from
-- that floor, FLOORS a tick, FLOORS + 1 the door's light beam broken.
local function statemachine()
    local n, x = 300000, 3
    local inputs = {}
    for i = 1, n do
        x = (x * 75 + 74) % 65537
        local ev = x % 16
        if ev < 3 then
            inputs[i] = x // 16 % FLOORS
        elseif ev == 3 then
            inputs[i] = FLOORS + 1
        else
            inputs[i] = FLOORS
        end
    end
    local calls = {}
    local state, floor, dir, timer = IDLE, 0, 1, 0
    local moves, stops, reopens, waits = 0, 0, 0, 0
    for i = 1, n do
        local ev = inputs[i]
        if ev < FLOORS then
            calls[ev + 1] = true
        elseif ev > FLOORS then
            if state == CLOSING then
                state = OPENING
                reopens = reopens + 1
            end
        elseif state == IDLE then
            if calls[floor + 1] then
                state = OPENING
            elseif dir > 0 and waiting(calls, floor + 1, FLOORS - 1) then
                state = UP
            elseif waiting(calls, 0, floor - 1) then
                state, dir = DOWN, -1
            elseif waiting(calls, floor + 1, FLOORS - 1) then
                state, dir = UP, 1
            else
                waits = waits + 1
            end
        elseif state == UP then
            floor = floor + 1
            moves = moves + 1
            if calls[floor + 1] then
                state = OPENING
            elseif not waiting(calls, floor + 1, FLOORS - 1) then
                state = IDLE
            end
        elseif state == DOWN then
            floor = floor - 1
            moves = moves + 1
            if calls[floor + 1] then
                state = OPENING
            elseif not waiting(calls, 0, floor - 1) then
                state = IDLE
            end
        elseif state == OPENING then
            calls[floor + 1] = nil
            stops = stops + 1
            timer = 3
            state = OPEN
        elseif state == OPEN then
            if calls[floor + 1] then
                calls[floor + 1] = nil
                timer = 3
            end
            timer = timer - 1
            if timer == 0 then
                state = CLOSING
            end
        else
            state = IDLE
        end
    end
    return moves * 1000 + stops * 10 + reopens % 10 + waits * 3 + floor
end

local NAMES = { "Ash", "Birch", "Cedar", "Elm", "Hazel", "Larch", "Oak", "Rowan" }

-- The match report of shapes.zss, its lines gathered in a table and
-- joined once.
local function text()
    local players, x = 32, 1
    local scores, frags, losses, fired, landed = {}, {}, {}, {}, {}
    for p = 1, players do
        frags[p], losses[p], fired[p], landed[p] = 0, 0, 0, 0
    end
    local out = {}
    for round = 1, 300 do
        out[#out + 1] = "Round " .. round .. " of 300\n"
        out[#out + 1] = "  #  score kills deaths  hit%  player\n"
        for p = 1, players do
            x = (x * 75 + 74) % 65537
            frags[p] = frags[p] + x % 4
            losses[p] = losses[p] + x // 4 % 3
            fired[p] = fired[p] + 10 + x // 16 % 20
            landed[p] = landed[p] + x // 512 % 10
            scores[p] = math.max(frags[p] * 10 - losses[p] * 3 + landed[p], 0)
            out[#out + 1] = string.format("%3d %6d %5d %6d %4d%%  %s%d\n", p, scores[p], frags[p], losses[p],
                landed[p] * 100 // fired[p], NAMES[(p - 1) % 8 + 1], (p - 1) // 8 + 1)
        end
        out[#out + 1] = "\n"
    end
    return table.concat(out)
end

local function volume()
    local n = 16
    local v = {}
    for z = 0, n - 1 do
        local plane = {}
        for y = 0, n - 1 do
            local row = {}
            for x = 0, n - 1 do
                row[x] = 0
            end
            plane[y] = row
        end
        v[z] = plane
    end
    local s = 0
    for pass = 0, 19 do
        for z = 0, n - 1 do
            for y = 0, n - 1 do
                for x = 0, n - 1 do
                    v[z][y][x] = (v[z][y][x] + x * y + z + pass) % 1000
                    s = s + v[z][y][x] % 7
                end
            end
        end
    end
    return s
end

local PARTS

local function drift(p, dt)
    p[1] = p[1] + p[3] * dt
    p[2] = p[2] + p[4] * dt
    if p[2] < 0 then
        p[2] = -p[2]
        p[4] = -p[4]
    end
end

local function particles()
    local n = 300
    PARTS = {}
    for i = 0, n - 1 do
        PARTS[i] = { i, i % 50, i % 7 - 3, i % 5 - 2 }
    end
    for _ = 0, 299 do
        for i = 0, n - 1 do
            drift(PARTS[i], 1)
        end
    end
    local s = 0
    for i = 0, n - 1 do
        s = (s + PARTS[i][1] * 3 + PARTS[i][2]) % 1000003
    end
    return s
end

local PLAYERS

local function findname(name)
    local i, n = 0, 64
    while i < n and PLAYERS[i][1] ~= name do
        i = i + 1
    end
    return i
end

local function roster()
    PLAYERS = {}
    for i = 0, 63 do
        PLAYERS[i] = { "p" .. i, i * 3 }
    end
    local s, x = 0, 7
    for _ = 0, 19999 do
        x = (x * 75 + 74) % 65537
        local i = findname("p" .. x % 70)
        if i < 64 then
            s = s + PLAYERS[i][2]
        end
    end
    return s
end

-- A cell of a row changed by d: Lua passes the row and the cell's index.
local function addto(row, x, d)
    row[x] = row[x] + d
end

local function cells()
    local n = 40
    local g = {}
    for y = 0, n - 1 do
        local row = {}
        for x = 0, n - 1 do
            row[x] = 0
        end
        g[y] = row
    end
    for pass = 0, 39 do
        for y = 0, n - 1 do
            for x = 0, n - 1 do
                addto(g[y], x, x + pass)
            end
        end
    end
    local s = 0
    for y = 0, n - 1 do
        for x = 0, n - 1 do
            s = (s + g[y][x]) % 1000003
        end
    end
    return s
end

local LINKS

local function graph()
    local n, x, s = 2000, 5, 0
    LINKS = {}
    for i = 0, n - 1 do
        local edges = {}
        for k = 1, 4 do
            x = (x * 75 + 74) % 65537
            edges[k] = x % n
        end
        LINKS[i] = edges
    end
    local dist, queue = {}, {}
    for src = 0, 11 do
        for i = 0, n - 1 do
            dist[i] = -1
        end
        dist[src] = 0
        queue[0] = src
        local head, tail = 0, 1
        while head < tail do
            local u = queue[head]
            head = head + 1
            local edges = LINKS[u]
            for k = 1, #edges do
                local v = edges[k]
                if dist[v] < 0 then
                    dist[v] = dist[u] + 1
                    queue[tail] = v
                    tail = tail + 1
                end
            end
        end
        for i = 0, n - 1 do
            s = (s * 3 + dist[i] + 1) % 1000003
        end
    end
    return s
end

local BOARD

local function swap(list, i, j)
    list[i], list[j] = list[j], list[i]
end

local function names()
    local n, x, s = 300, 11, 0
    BOARD = {}
    for pass = 0, 3 do
        for i = 0, n - 1 do
            x = (x * 75 + 74) % 65537
            BOARD[i] = "w" .. (x % 1000)
        end
        for i = 1, n - 1 do
            for j = i, 1, -1 do
                if BOARD[j - 1] <= BOARD[j] then
                    break
                end
                swap(BOARD, j - 1, j)
            end
        end
        for i = 1, n - 1 do
            if BOARD[i] ~= BOARD[i - 1] then
                s = (s * 31 + i) % 1000003
            end
        end
    end
    return s
end

local function doors()
    local state, x, opens, moves, waits = "idle", 9, 0, 0, 0
    for _ = 1, 200000 do
        x = (x * 75 + 74) % 65537
        local ev = x % 6
        if state == "idle" then
            if ev == 0 then
                state = "opening"
            elseif ev < 3 then
                state = "moving"
            else
                waits = waits + 1
            end
        elseif state == "moving" then
            moves = moves + 1
            if ev == 5 then
                state = "opening"
            end
        elseif state == "opening" then
            opens = opens + 1
            state = "open"
        elseif state == "open" then
            if ev > 2 then
                state = "idle"
            end
        end
    end
    return opens * 1000 + moves % 1000 + waits % 7
end

local rows = {
    dispatch = dispatch,
    matrix = matrix,
    life = life,
    floodfill = floodfill,
    tree = tree,
    takrow = takrow,
    integrate = integrate,
    tokenizer = tokenizer,
    hashtable = hashtable,
    ackermann = ackermann,
    statemachine = statemachine,
    text = text,
    volume = volume,
    particles = particles,
    roster = roster,
    cells = cells,
    graph = graph,
    names = names,
    doors = doors,
}

if arg and arg[1] then
    print(rows[arg[1]]())
end

return rows
