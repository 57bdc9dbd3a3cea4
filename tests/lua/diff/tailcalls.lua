-- Tail calls do not grow the stack; results pass through.
local function loop(n, acc) if n == 0 then return acc end return loop(n - 1, acc + 1) end
print(loop(5000, 0))
local function ping(n) if n == 0 then return "done" end return (function(m) return ping(m) end)(n - 1) end
print(ping(1000))
local function multi(n) if n == 0 then return 1, 2, 3 end return multi(n - 1) end
print(multi(50))
local t = setmetatable({}, {__call = function(self, n) if n == 0 then return "called" end return self(n - 1) end})
print(t(100))
