-- The Lua side of the VM benchmark: the same algorithms as bench.zas.

function Loop()
    local s, i = 0, 0
    while i < 10000000 do
        s = s + i
        i = i + 1
    end
    return s
end

local function fib(n)
    if n < 2 then return n end
    return fib(n - 1) + fib(n - 2)
end
function Fib(n) return fib(n) end

function Strings()
    local s, i = "", 0
    while i < 100000 do
        s = s .. "x"
        i = i + 1
    end
    return s
end

function ArraySum()
    local a, i, s = {}, 0, 0
    while i < 1000000 do
        a[i + 1] = i
        i = i + 1
    end
    i = 0
    while i < 1000000 do
        s = s + a[i + 1]
        i = i + 1
    end
    return s
end

function HostCalls()
    local rawlen = rawlen
    local a, i, s = {0, 0, 0}, 0, 0
    while i < 1000000 do
        s = s + rawlen(a)
        i = i + 1
    end
    return s
end

function Add2(a, b)
    return a + b
end
