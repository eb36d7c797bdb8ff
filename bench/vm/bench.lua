-- The Lua side of the VM benchmark: the rows of bench.zss and bench.zas,
-- written as a Lua programmer writes them. Returns the entry points; the
-- C++ side keeps each in a registry reference.

local function loop()
    local s = 0
    for i = 0, 30000000 - 1 do
        s = s + i % 7
    end
    return s
end

local function fib(n)
    if n < 2 then return n end
    return fib(n - 1) + fib(n - 2)
end

local function add(a, b)
    return a + b
end

local function calls()
    local s = 0
    for i = 0, 3000000 - 1 do
        s = add(s, i)
    end
    return s
end

local function arrays()
    local a, s = {}, 0
    for pass = 0, 3 do
        -- a[i] holds (i - 1) + pass: the 0-based index of the other sides.
        local base = pass - 1
        for i = 1, 1000000 do
            a[i] = i + base
        end
        for i = 1, 1000000 do
            s = s + a[i]
        end
    end
    return s
end

local function strings()
    local buf = {}
    for i = 1, 100000 do
        buf[i] = "x"
    end
    return table.concat(buf)
end

local function hostcalls()
    local rawlen = rawlen
    local a, s = {0, 0, 0}, 0
    for _ = 1, 1000000 do
        s = s + rawlen(a)
    end
    return s
end

return {
    loop = loop,
    fib = fib,
    calls = calls,
    arrays = arrays,
    strings = strings,
    hostcalls = hostcalls,
}
