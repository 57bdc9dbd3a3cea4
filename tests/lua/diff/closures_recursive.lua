-- Recursive local functions, mutual recursion through upvalues, and closures returning closures.
local function fact(n) if n <= 1 then return 1 end return n * fact(n - 1) end
print(fact(7))
local isodd
local function iseven(n) if n == 0 then return true end return isodd(n - 1) end
isodd = function(n) if n == 0 then return false end return iseven(n - 1) end
print(iseven(10), isodd(7), iseven(3))
local function adder(a) return function(b) return function(c) return a + b + c end end end
print(adder(1)(2)(3), adder(10)(20)(30))
local function compose(f, g) return function(...) return f(g(...)) end end
local double = function(x) return x * 2 end
local inc = function(x) return x + 1 end
print(compose(double, inc)(5), compose(inc, double)(5))
