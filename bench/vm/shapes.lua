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

local rows = {
    dispatch = dispatch,
    matrix = matrix,
    floodfill = floodfill,
    tree = tree,
    takrow = takrow,
    integrate = integrate,
}

if arg and arg[1] then
    print(rows[arg[1]]())
end

return rows
